// The game's disk writes handed to the host: the sector at the address in
// the DMA registers, as it is when the write command goes out, and only
// writes the drive could make.
#include "machine/disk_writes.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/memory.h"
#include "support/machine/machine_fixture.h"

namespace {

struct written {
  u32 track, sector;
  std::vector<u8> bytes;
};
std::vector<written> writes;
void note(u32 track, u32 sector, std::span<const u8, disk_sector_bytes> bytes) {
  writes.push_back({track, sector, {bytes.begin(), bytes.end()}});
}

void dma_address(u32 address) {
  io_write(0xFF8609, 1, address >> 16);
  io_write(0xFF860B, 1, address >> 8);
  io_write(0xFF860D, 1, address);
}

class DiskWrites : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    writes.clear();
    disk_writes_set_handler(note);
  }
  void TearDown() override {
    disk_writes_set_handler(nullptr);
    MachineTest::TearDown();
  }
};

TEST_F(DiskWrites, TheSectorAtTheDmaAddressGoesToTheHost) {
  for (u32 i = 0; i < 1024; ++i) wr8(0x28000 + i, i * 7);
  wr32(0x16C, 0x30000); // the request's buffer word is not what the drive reads
  dma_address(0x28000);
  disk_sector_written(0, 2);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].track, 0u);
  EXPECT_EQ(writes[0].sector, 2u);
  EXPECT_EQ(writes[0].bytes, std::vector<u8>(ram + 0x28000, ram + 0x28000 + 512));
  // The last sector of the disk, from the last whole sector of RAM.
  dma_address(ram_size - 512);
  disk_sector_written(79, 10);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].track, 79u);
  EXPECT_EQ(writes[1].sector, 10u);
  EXPECT_EQ(writes[1].bytes, std::vector<u8>(ram + ram_size - 512, ram + ram_size));
  // The first sector of a track, from an address with all three bytes set.
  dma_address(0x1234F1);
  disk_sector_written(5, 1);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2].track, 5u);
  EXPECT_EQ(writes[2].sector, 1u);
  for (u32 i = 0; i < 512; ++i) wr8(0x1234F1 + i, i ^ 0x5A);
  EXPECT_EQ(writes[2].bytes.size(), 512u);
  writes.clear();
  disk_sector_written(5, 1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].bytes, std::vector<u8>(ram + 0x1234F1, ram + 0x1234F1 + 512));
}

TEST_F(DiskWrites, WritesNoDriveCouldMakeAreNotPassedOn) {
  struct road {
    u32 track, sector, source;
  };
  for (const road& r : {road{80, 1, 0x28000}, road{0, 0, 0x28000}, road{0, 11, 0x28000}, road{0, 2, ram_size - 511},
                        road{0, 2, 0xFF8000}}) {
    dma_address(r.source);
    disk_sector_written(r.track, r.sector);
    EXPECT_TRUE(writes.empty()) << r.track << " " << r.sector << " " << std::hex << r.source;
  }
  disk_writes_set_handler(nullptr);
  dma_address(0x28000);
  disk_sector_written(0, 2); // no keeper: nothing to call
  EXPECT_TRUE(writes.empty());
}

TEST(DiskGeometry, SectorOffsets) {
  EXPECT_EQ(disk_sector_offset(0, 1), 0u);
  EXPECT_EQ(disk_sector_offset(0, 2), 512u);
  EXPECT_EQ(disk_sector_offset(1, 1), 5120u);
  EXPECT_EQ(disk_sector_offset(79, 10), 409600u - 512u) << "the end of the first side";
}

} // namespace
