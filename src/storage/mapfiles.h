#pragma once
// The four map files: byte images of the three map arrays and the notes.

#include "model/mapmodel.h"
#include "model/mapstore.h"
#include "storage/filewriter.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The files in load and save order.
enum class MapFile { Small, Medium, Large, Notes };
inline constexpr std::array<MapFile, 4> AllMapFiles = {MapFile::Small, MapFile::Medium, MapFile::Large,
                                                       MapFile::Notes};

const char *MapFileName(MapFile file); // "map1.map", "map2.map", "map3.map", "map.crd"
// The manifest beside the four files while a save replaces them (WriteFileSet).
inline constexpr const char *MapSetManifestName = "maps.commit";
std::size_t MapFileRecordSize(MapFile file);
// The structure a file is the exact image of, MapFileRecordSize(file) bytes.
std::string_view MapFileImage(const MapModel &model, MapFile file);
unsigned char *MapFileRecord(MapModel &model, MapFile file);

// What the last load found, per file: a file that existed but could not be
// read is protected, so that a save never replaces it with an empty map.
struct MapFilesState {
    std::array<bool, 4> unreadable{};
    // Each file's size in bytes when it was loaded (0 when it was missing).
    std::array<std::uint64_t, 4> sizes{};
};

// True for a file of a size other than its record's; an empty file is the
// normal state of one created at the first start and does not count.
bool HasWrongSize(MapFile file, std::uint64_t size);

// The message shown at start for the files the load found with a wrong size,
// naming each with its size (UTF-8); "" when there is none.
std::string WrongSizeMessage(const MapFilesState &state, const std::filesystem::path &dir);

// Reads the four files from `dir` into the model; a missing file is created
// empty and its structure keeps its state. Every file is tried; the result
// names every one that failed.
[[nodiscard]] MapResult LoadMaps(MapModel &model, MapFilesState &state, const std::filesystem::path &dir);

// Reads the four files of another folder without creating or changing anything
// there: a missing or short file reads as zeros, a longer one up to the record's
// size. The result names every file that exists but could not be read.
// When a save there was cut off between its renames, the set its manifest
// names is read, and `note` (when given) gets one line saying so.
[[nodiscard]] MapResult ReadMaps(MapModel &model, const std::filesystem::path &dir,
                                 std::string *note = nullptr);

// The failures SaveMaps reports for the files `state` protects, one each:
// they are never saved over. ok() when there is none.
OpResult ProtectedMapFiles(const MapFilesState &state, const std::filesystem::path &dir);

// Writes the four files into `dir` as one set (WriteFileSet, with the manifest
// MapSetManifestName): every temporary is written and flushed before the first
// is renamed, so when any of them fails no file is replaced. A protected file is left out and the others are
// still written. The outcome's result names the failures and the protected
// files. `hook` is the writer's fault-injection seam, for tests.
[[nodiscard]] MapSaveOutcome SaveMaps(const MapModel &model, const MapFilesState &state,
                                      const std::filesystem::path &dir, const WriteStepHook &hook = {});

// Reads another player's map folder into `theirs` without creating or
// changing anything there (ReadMaps). Fails when the folder is missing or
// not a folder, or when a file in it cannot be read.
[[nodiscard]] MapResult ReadOtherMaps(MapModel &theirs, const std::filesystem::path &dir);
