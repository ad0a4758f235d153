// Shelves written behind the window's back: a fleet's worth goes to AlarmShelf a slice per turn of
// the event loop, in the order the changes were made, and nothing queued is lost when the writer ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tClientDb.h"
#include "tShelfStore.h"
#include "tShelfWriter.h"

namespace fs = std::filesystem;

namespace {

class ShelfWriter : public ::testing::Test {
 protected:
  ShelfWriter() {
    std::string tmpl = (fs::temp_directory_path() / "tarvelion-shelfwriter-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    db = std::make_unique<tClientDb>((dir / "SysDb.dat").string(),
                                     [] { return std::string("$argon2id$seed"); });
    store = std::make_unique<tShelfStore>(*db);
  }
  ~ShelfWriter() override {
    store.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static std::vector<tShelfRecord> fleet(int n, int from = 0) {
    std::vector<tShelfRecord> out;
    for (int d = from; d < from + n; ++d)
      out.push_back({"10.0." + std::to_string(d / 256) + "." + std::to_string(d % 256), 2, 1, 1,
                     "EOC16-" + std::to_string(d), "Coax 1 no signal", "operator", "trunk works",
                     1'800'003'600, 1'800'000'000});
    return out;
  }
  int64_t stored() { return db->query("SELECT count(*) AS n FROM AlarmShelf").fieldAsInteger("n"); }
  static void turn() { QCoreApplication::processEvents(); }

  fs::path dir;
  std::unique_ptr<tClientDb> db;
  std::unique_ptr<tShelfStore> store;
};

TEST_F(ShelfWriter, AFleetIsWrittenASlicePerTurn) {
  tShelfWriter writer(*store);
  writer.save(fleet(5000));
  EXPECT_EQ(stored(), 0) << "nothing is written in the turn that shelved";
  EXPECT_EQ(writer.pending(), 5000u);
  turn();
  EXPECT_EQ(stored(), static_cast<int64_t>(tShelfWriter::kSlice));
  for (int i = 0; i < 10 && writer.pending() > 0; ++i) turn();
  EXPECT_EQ(writer.pending(), 0u);
  EXPECT_EQ(stored(), 5000);
}

// A removal asked for after a save is applied after it, even while the save is still being sliced
// (a small one joins the queue rather than jump it); single removals in a row (shelves running out
// one by one) are one operation.
TEST_F(ShelfWriter, ChangesApplyInTheOrderTheyWereMade) {
  tShelfWriter writer(*store);
  const auto all = fleet(5000);
  writer.save(all);
  turn();
  writer.remove(std::vector<tShelfRecord>(all.begin(), all.begin() + 4000));
  for (int i = 4000; i < 4990; ++i) writer.removeSoon(all[static_cast<size_t>(i)]);
  writer.save(fleet(3, 100));
  for (int i = 0; i < 20 && writer.pending() > 0; ++i) turn();
  ASSERT_EQ(writer.pending(), 0u);
  const auto rows = store->all();
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows.front().name, "EOC16-4990");
  EXPECT_EQ(rows.back().name, "EOC16-102");
}

TEST_F(ShelfWriter, AFewRowsAreWrittenAtOnceExpiriesAtTheEndOfTheTurn) {
  tShelfWriter writer(*store);
  const auto few = fleet(3);
  writer.save(few);
  EXPECT_EQ(stored(), 3);
  writer.removeSoon(few[0]);
  writer.removeSoon(few[1]);
  EXPECT_EQ(stored(), 3);
  EXPECT_EQ(writer.pending(), 2u);
  turn();
  EXPECT_EQ(stored(), 1);
  writer.remove({few[2]});
  EXPECT_EQ(stored(), 0);
}

TEST_F(ShelfWriter, WhatIsQueuedIsWrittenWhenTheWriterEnds) {
  {
    tShelfWriter writer(*store);
    writer.save(fleet(5000));
    writer.remove(fleet(1000));
  }
  EXPECT_EQ(stored(), 4000);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
