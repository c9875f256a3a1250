/*
 * Pins down the byte layout of the calibration tables and the live reply by writing through
 * setters and reading raw bytes or the other way round, along with the built-in map and the axis
 * texts.
 */
#include <gtest/gtest.h>

#include "model/calibration_tables.hpp"
#include "model/live_data.hpp"

namespace k42 {
namespace {

TEST(MapTable, CellsAreStoredBySpeedColumn) {
    MapTable map;
    map.setCell(5, 3, 99);
    // The cells follow 12 speed bytes and 12 two-byte times, hence 36. Column and row count from 1
    // and a column's 12 rows lie together, so column 5, row 3 is byte 36 + 48 + 2 = 86.
    EXPECT_EQ(map.bytes[36 + 4 * 12 + 2], 99);
    map.setTimeAxis(11, 18000);
    EXPECT_EQ(map.bytes[12 + 22], 18000 & 0xFF);
    EXPECT_EQ(map.bytes[12 + 23], 18000 >> 8);
}

TEST(DefaultMapTable, HoldsTheBuiltInAxesAndCells) {
    const MapTable& map = DefaultMapTable();
    EXPECT_EQ(map.rpmAxis(0), 5);
    EXPECT_EQ(map.rpmAxis(11), 60);
    EXPECT_EQ(map.timeAxis(0), 2000);
    EXPECT_EQ(map.timeAxis(4), 4500);
    EXPECT_EQ(map.timeAxis(11), 18000);
    EXPECT_EQ(map.cell(1, 1), 132);     // 500 rpm, 2.00 ms
    EXPECT_EQ(map.cell(4, 5), 160);     // 2000 rpm, 4.50 ms
    EXPECT_EQ(map.cell(7, 8), 140);     // 3500 rpm, 10.00 ms
    EXPECT_EQ(map.cell(12, 12), 126);   // 6000 rpm, 18.00 ms
}

TEST(AxisText, SpeedAndTimeForms) {
    EXPECT_EQ(FormatRpmAxis(60), "6000");
    EXPECT_EQ(FormatTimeAxis(2500), "2.50");
    // The text is cut down to a tenth of a millisecond, not rounded: 2550 us still reads 2.50.
    EXPECT_EQ(FormatTimeAxis(2550), "2.50");
    EXPECT_EQ(FormatTimeAxis(18000), "18.00");
    EXPECT_EQ(FormatTimeAxis(65535), "65.50");
}

TEST(TempCorrectionTable, BytesAreSigned) {
    TempCorrectionTable table;
    table.bytes[0] = 0xF4;
    EXPECT_EQ(table.tempPoint(0), -12);
    table.setPercent(8, -3);
    EXPECT_EQ(table.bytes[16], 0xFD);
}

TEST(LiveData, DecodesTheLiveReply) {
    std::array<std::uint8_t, 24> p{};
    p[0] = 0x7A;  // 3450 us = 0x0D7A
    p[1] = 0x0D;
    p[16] = 0xDC;  // 1500 rpm
    p[17] = 0x05;
    p[18] = 0xF6;
    p[19] = 0x80;
    p[22] = 255;
    p[23] = 0x21;
    const LiveData live = LiveData::FromWire(p);
    EXPECT_EQ(live.petrolTime[0], 3450);
    EXPECT_EQ(live.engineSpeed, 1500);
    EXPECT_EQ(live.reducerTemp, -10);
    // The 0x80 in byte 19, -128 as a signed value, is the gas temperature that marks a missing
    // sensor.
    EXPECT_FALSE(live.gasSensorPresent());
    EXPECT_EQ(live.levelRaw, 255);
    EXPECT_EQ(live.statusBits, 0x21);
    EXPECT_TRUE(live.allGasInjectorsIdle());
}

}  // namespace
}  // namespace k42
