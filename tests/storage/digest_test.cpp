// The digests' wiring: the two kinds against published values, their text in
// files, and the files earlier versions wrote with SHA-256 (a set manifest, a
// recovery's base) checked exactly with it.

#include "storage/digest.h"

#include "storage/backup.h"
#include "storage/filewriter.h"
#include "storage/mapfiles.h"
#include "storage/recovery.h"
#include "storage/recoveryformat.h"
#include "storage/setmanifest.h"
#include "support/files.h"
#include "support/mapresult.h"
#include "support/recoverysetup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{

namespace fs = std::filesystem;

TEST(Digest, KnownDigestsWholeAndInPieces)
{
    struct Case {
        DigestKind kind;
        std::string input;
        const char *text;
    };
    const Case cases[] = {
        {DigestKind::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {DigestKind::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {DigestKind::Sha256, std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {DigestKind::Xxh3_128, "", "xxh128:99aa06d3014798d86001c324468d497f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DigestText(DigestOf(c.kind, c.input)), c.text);
        Digester pieces(c.kind);
        pieces.Add(std::string_view(c.input).substr(0, c.input.size() / 3));
        pieces.Add(std::string_view(c.input).substr(c.input.size() / 3));
        EXPECT_EQ(DigestText(pieces.Finish()), c.text);
    }
    // XXH3-128 over more than its stripes, whole and in uneven pieces.
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 2654435761u >> 13);
    Digester pieces(DigestKind::Xxh3_128);
    for (std::size_t at = 0; at < bytes.size(); at += 7777)
        pieces.Add(std::string_view(bytes).substr(at, 7777));
    EXPECT_EQ(pieces.Finish(), DigestOf(DigestKind::Xxh3_128, bytes));
    bytes[123456] ^= 1;
    EXPECT_NE(pieces.Finish(), DigestOf(DigestKind::Xxh3_128, bytes));
}

TEST(Digest, TextNamesItsKind)
{
    for (const DigestKind kind : {DigestKind::Sha256, DigestKind::Xxh3_128}) {
        const Digest d = DigestOf(kind, "map bytes");
        const std::optional<Digest> back = ParseDigestText(DigestText(d));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, d);
    }
    for (const char *bad : {"", "xxh128:", "xxh128:99aa06d3014798d86001c324468d497", // one digit short
                            "99aa06d3014798d86001c324468d497f", // XXH3's length without its prefix
                            "xxh128:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                            "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855",
                            "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})
        EXPECT_FALSE(ParseDigestText(bad)) << bad;
}

// A manifest an earlier version left (SHA-256): its set is completed when the
// temporaries hold the listed bytes, and rolled back when one does not.
TEST(Digest, EarlierVersionsManifestIsCheckedWithSha256)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a temporary damaged" : "whole");
        TempDir dir("digest");
        WriteBytes(dir.path / "a", "old a");
        WriteBytes(dir.path / "b", "old b");
        InProcessThatIsGone([&] {
            WriteFileSet(
                dir.path, {{"a", "new a"}, {"b", "new b"}},
                [](WriteStep step, const fs::path &) { return step != WriteStep::Rename; }, "set.commit");
        });
        // The same manifest as an earlier version wrote it.
        std::string text = ReadBytes(dir.path / "set.commit");
        for (const char *bytes : {"new a", "new b"}) {
            const std::string now = DigestText(DigestOf(DigestKind::Xxh3_128, bytes));
            ASSERT_NE(text.find(now), std::string::npos) << text;
            text.replace(text.find(now), now.size(), DigestText(DigestOf(DigestKind::Sha256, bytes)));
        }
        WriteBytes(dir.path / "set.commit", text);
        if (damaged) {
            for (const fs::directory_entry &e : fs::directory_iterator(dir.path))
                if (e.path().filename().string().rfind("b.tmp-", 0) == 0)
                    WriteBytes(e.path(), "new c");
        }

        const InterruptedSet set = CompleteInterruptedSet(dir.path, "set.commit", {"a", "b"});
        EXPECT_EQ(set.outcome,
                  damaged ? InterruptedSet::Outcome::RolledBack : InterruptedSet::Outcome::Completed)
            << set.line();
        EXPECT_EQ(ReadBytes(dir.path / "a"), damaged ? "old a" : "new a");
        EXPECT_EQ(ReadBytes(dir.path / "b"), damaged ? "old b" : "new b");
        EXPECT_FALSE(fs::exists(dir.path / "set.commit"));
    }
}

// A recovery whose snapshot an earlier version wrote: its base (SHA-256) is
// still the files it started from until one of them changes.
TEST(Digest, EarlierVersionsRecoveryBaseIsCheckedWithSha256)
{
    TempDir dir("digest");
    auto saved = std::make_unique<MapModel>();
    saved->CellAt(7, 7, 2, 14)->Explored = 1;
    EXPECT_TRUE(Succeeded(SaveMaps(*saved, MapFilesState{}, dir.path)));
    LeaveRecovery(dir.path, {{14, 3, 5, 5}});
    RecoveryRead read = ReadRecovery(dir.path);
    ASSERT_EQ(read.status, RecoveryRead::Status::Found) << read.error.text();
    EXPECT_EQ(BaseKind(read.data.snapshot.base), NewDigestKind);

    OpResult error;
    const std::optional<MapDigests> old = DigestMapFiles(dir.path, error, DigestKind::Sha256);
    ASSERT_TRUE(old) << error.text();
    RecoveryData &data = read.data;
    data.snapshot.base = *old;
    const std::string snapshot = EncodeSnapshot(data.snapshot, *data.state, data.cells, data.noteSlots);
    EXPECT_EQ(snapshot.substr(0, 10), "TROPSNAP1\n");
    WriteBytes(dir.path / RecoveryFolderName / "snapshot", GzipBytes(snapshot));

    read = ReadRecovery(dir.path);
    ASSERT_EQ(read.status, RecoveryRead::Status::Found) << read.error.text();
    EXPECT_EQ(read.data.snapshot.base, *old);
    const auto files = [&] {
        return DigestMapFiles(dir.path, error, BaseKind(read.data.snapshot.base)).value();
    };
    EXPECT_EQ(files(), read.data.snapshot.base);
    EXPECT_NE(DigestMapFiles(dir.path, error).value(), read.data.snapshot.base);

    const fs::path changed = dir.path / MapFileName(AllMapFiles[1]);
    std::string bytes = ReadBytes(changed);
    bytes[bytes.size() / 2] ^= 1;
    WriteBytes(changed, bytes);
    EXPECT_NE(files(), read.data.snapshot.base);
}

} // namespace
