// Reserving new file names: what counts as taken, and what a release may remove.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "core/FileReservation.h"

namespace fs = std::filesystem;

// clip.mp4 and numbers 1 to 3 are held by a file, a folder, a link to a real file and a dangling
// link. Each counts as taken, so the reservation lands on number 4 as an empty file, and neither
// link target is written or created.
TEST(FileReservationTest, EveryKindOfEntryTakesItsNameAndNoLinkIsFollowed) {
  testsupport::TempDir dir;
  const fs::path victim = dir.write("victim", "keep");
  dir.write("clip.mp4", "a file");
  fs::create_directory(dir.path() / "clip(1).mp4");
  fs::create_symlink(victim, dir.path() / "clip(2).mp4");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "clip(3).mp4");
  const core::FileReservation r = core::ReserveFileName(dir.str(), "clip.mp4");
  EXPECT_EQ(r.Path, dir.str() + "/clip(4).mp4");
  EXPECT_EQ(fs::file_size(r.Path), 0u);
  EXPECT_EQ(testsupport::ReadFile(victim), "keep");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

  // The number goes before the last extension only: "a.mp4.part" with 2 gives "a.mp4(2).part". A
  // leading dot starts no extension, and 0 leaves the name unchanged.
  EXPECT_EQ(core::NumberedFileName("a.mp4.part", 2), "a.mp4(2).part");
  EXPECT_EQ(core::NumberedFileName(".hidden", 1), ".hidden(1)");
  EXPECT_EQ(core::NumberedFileName("noext", 0), "noext");
}

TEST(FileReservationTest, AReleaseRemovesOnlyTheEmptyFileItMade) {
  testsupport::TempDir dir;
  const core::FileReservation written = core::ReserveFileName(dir.str(), "a.wav");
  std::ofstream(written.Path) << "output";
  // A release returns true only when it removed the file; a reservation that has been written to
  // stays.
  EXPECT_FALSE(core::ReleaseFileReservation(written));
  EXPECT_TRUE(fs::exists(written.Path));

  // Someone else's empty file moved over the name after it was reserved.
  const core::FileReservation replaced = core::ReserveFileName(dir.str(), "b.wav");
  const fs::path theirs = dir.write("theirs", "");
  // After the rename the name holds an empty file that is not the one reserved, so the release
  // leaves it in place.
  fs::rename(theirs, replaced.Path);
  EXPECT_FALSE(core::ReleaseFileReservation(replaced));
  EXPECT_TRUE(fs::exists(replaced.Path));

  const core::FileReservation unused = core::ReserveFileName(dir.str(), "c.wav");
  EXPECT_TRUE(core::ReleaseFileReservation(unused));
  EXPECT_FALSE(fs::exists(unused.Path));
}

TEST(FileReservationTest, AHandedOverReservationIsTakenOnceAndOnlyWhileEmpty) {
  testsupport::TempDir dir;
  const core::FileReservation r = core::ReserveFileName(dir.str(), "out.mp4");
  // A handed over reservation is returned once, for its exact path and with the same inode. An
  // unknown path or a second take gives a reservation that tests false.
  core::HandOverFileReservation(r);
  EXPECT_FALSE(core::TakeHandedOverReservation(dir.str() + "/other.mp4"));
  const core::FileReservation taken = core::TakeHandedOverReservation(r.Path);
  EXPECT_EQ(taken.Path, r.Path);
  EXPECT_EQ(taken.Inode, r.Inode);
  EXPECT_FALSE(core::TakeHandedOverReservation(r.Path));  // taken already

  const core::FileReservation filled = core::ReserveFileName(dir.str(), "full.mp4");
  core::HandOverFileReservation(filled);
  std::ofstream(filled.Path) << "the user's bytes";
  // Once bytes are written, the handed over file is no longer empty and cannot be taken.
  EXPECT_FALSE(core::TakeHandedOverReservation(filled.Path));
}
