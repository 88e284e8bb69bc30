// Injected into every frame of a BrowserView's page, in an isolated world
// the page's own scripts cannot reach. It reports, through the console, when
// the top document is parsed, when any frame's window has loaded, when it
// is about to be left for another page (its beforeunload: the frame or the
// whole page has begun a load) and when it moved in its history without
// leaving its document (a fragment or a history entry: the engine counts
// those as navigations too), with the frame's window name, its path from
// the top window and its origin. Each report
// starts with a random token the host made at start-up; the host ignores
// every console message without it.
(function () {
    'use strict';
    var token = '@TOKEN@';

    // "frames[1].frames[0]" from the top window, "" for the top itself, or
    // null when an ancestor cannot be walked.
    function framePath() {
        var parts = [];
        var w = window;
        try {
            while (w.parent !== w) {
                var p = w.parent;
                var n = p.frames.length;
                var i = 0;
                while (i < n && p.frames[i] !== w)
                    ++i;
                if (i === n)
                    return null;
                parts.unshift('frames[' + i + ']');
                w = p;
            }
        } catch (e) {
            return null;
        }
        return parts.join('.');
    }

    function report(kind) {
        var path = framePath();
        if (path === null)
            return;
        // The frame's origin as the browser serialises it ("http://host:8790",
        // "null" for an opaque one).
        var origin = 'null';
        try {
            origin = String(location.origin);
        } catch (e) {
        }
        console.log(token + JSON.stringify({ kind: kind, name: String(window.name), path: path, origin: origin }));
    }

    if (window.parent === window)
        report('interactive');
    if (document.readyState === 'complete')
        report('complete');
    else
        window.addEventListener('load', function () { report('complete'); }, { once: true });
    // Never cancels the load: it only tells the host that this document is going.
    window.addEventListener('beforeunload', function () { report('leaving'); });
    window.addEventListener('hashchange', function () { report('history'); });
    window.addEventListener('popstate', function () { report('history'); });
})();
