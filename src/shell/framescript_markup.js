// Serialises a frame's document the way the game's markers were written:
// the root element's children, as the old browser engine gave the root's
// innerHTML. Evaluated in an isolated world of the top page as
//   (this function)(path, name, origin)
// where path is the list of window.frames indices from the top, name the
// window name the frame must still carry and origin the origin it must still
// have ("" to skip either check). Returns the markup, or null when the frame
// has gone, carries another name or origin, is not same-origin or has no
// document.
(function (path, expectedName, expectedOrigin) {
    'use strict';

    var VOID = new Set(['BR', 'IMG', 'INPUT', 'HR', 'META', 'LINK', 'AREA', 'BASE', 'COL', 'PARAM',
                        'FRAME', 'EMBED']);
    var BLOCK = new Set(['DIV', 'P', 'TABLE', 'TBODY', 'TR', 'TD', 'TH', 'UL', 'OL', 'LI', 'FORM',
                         'CENTER', 'BLOCKQUOTE', 'PRE', 'HR', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6',
                         'DL', 'DT', 'DD']);
    // Elements whose text is kept as it is, without escapes.
    var RAW_TEXT = new Set(['SCRIPT', 'STYLE', 'XMP', 'IFRAME', 'NOEMBED', 'NOFRAMES', 'NOSCRIPT',
                            'PLAINTEXT']);
    var URL_ATTRS = new Set(['src', 'href', 'action', 'background']);
    // Attribute names whose DOM property is spelt differently.
    var PROPERTY_OF = { 'class': 'classname', 'for': 'htmlfor', 'http-equiv': 'httpequiv',
                        'accept-charset': 'acceptcharset' };
    // Presentational attributes that the game's pages still carry but that
    // Chromium no longer reflects as DOM properties: read from the attribute.
    var LEGACY = {
        TABLE: ['background', 'bordercolor', 'height'],
        TD: ['background', 'bordercolor'],
        TH: ['background', 'bordercolor'],
        TR: ['background', 'bordercolor', 'height'],
        TBODY: ['background'],
        BODY: ['bottommargin', 'leftmargin', 'rightmargin', 'topmargin'],
    };
    var BARE = /^[\p{L}0-9\-_:#\/,*]+$/u;
    var WHITESPACE_ONLY = /^[ \t\r\n\f]*$/;

    var known = new Map(); // element prototype -> Set of its lower-case property names

    function propertiesOf(el) {
        var proto = Object.getPrototypeOf(el);
        var names = known.get(proto);
        if (names)
            return names;
        names = new Set();
        for (var p = proto; p; p = Object.getPrototypeOf(p)) {
            var own = Object.getOwnPropertyNames(p);
            for (var i = 0; i < own.length; ++i)
                names.add(own[i].toLowerCase());
        }
        var legacy = LEGACY[el.tagName];
        if (legacy)
            legacy.forEach(function (n) { names.add(n); });
        known.set(proto, names);
        return names;
    }

    function isStandard(el, attrName) {
        var prop = PROPERTY_OF[attrName] || attrName;
        return propertiesOf(el).has(prop);
    }

    function quoted(value) {
        return '"' + value.replace(/&/g, '&amp;').replace(/"/g, '&quot;') + '"';
    }

    function attributes(el) {
        var standard = '';
        var expando = '';
        var attrs = el.attributes;
        for (var i = 0; i < attrs.length; ++i) {
            var name = attrs[i].name.toLowerCase();
            var value = attrs[i].value;
            var std = isStandard(el, name);
            var bare = std && !URL_ATTRS.has(name) && name.lastIndexOf('on', 0) !== 0 && BARE.test(value);
            var text = ' ' + name + '=' + (bare ? value : quoted(value));
            if (std)
                standard += text;
            else
                expando += text;
        }
        return standard + expando;
    }

    function escapeText(text) {
        return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
                   .replace(/\u00a0/g, '&nbsp;');
    }

    function children(node, out) {
        var raw = node.nodeType === Node.ELEMENT_NODE && RAW_TEXT.has(node.tagName.toUpperCase());
        for (var c = node.firstChild; c; c = c.nextSibling) {
            switch (c.nodeType) {
            case Node.ELEMENT_NODE:
                element(c, out);
                break;
            case Node.TEXT_NODE:
                if (raw)
                    out.push(c.data);
                else if (!WHITESPACE_ONLY.test(c.data))
                    out.push(escapeText(c.data));
                break;
            case Node.COMMENT_NODE:
                out.push('<!--' + c.data + '-->');
                break;
            default:
                break;
            }
        }
    }

    function element(el, out) {
        var tag = el.tagName.toUpperCase();
        if (BLOCK.has(tag))
            out.push('\r\n');
        out.push('<' + tag + attributes(el) + '>');
        if (VOID.has(tag)) {
            if (tag === 'BR')
                out.push('\r\n');
            return;
        }
        children(el.content instanceof DocumentFragment ? el.content : el, out);
        out.push('</' + tag + '>');
    }

    try {
        var w = window;
        for (var i = 0; i < path.length; ++i) {
            if (!(path[i] < w.frames.length))
                return null;
            w = w.frames[path[i]];
        }
        if (expectedName !== '' && w.name !== expectedName)
            return null;
        if (expectedOrigin && String(w.location.origin) !== expectedOrigin)
            return null;
        var doc = w.document;
        if (!doc || !doc.documentElement)
            return null;
        var out = [];
        children(doc.documentElement, out);
        return out.join('');
    } catch (e) {
        return null; // not same-origin, or the frame went away while reading
    }
})
