// The contrast of the live panel's coloured captions on their plates.
#include "app/caption_contrast.hpp"

#include <gtest/gtest.h>

#include <array>

namespace k42::app {
namespace {

TEST(CaptionContrast, RatioFollowsTheWcagFormula) {
    EXPECT_NEAR(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio({255, 255, 255}, {0, 0, 0}), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio({0, 0, 255}, {255, 255, 255}), 8.59, 0.01);
    EXPECT_NEAR(ContrastRatio({0, 230, 0}, {232, 238, 246}), 1.46, 0.01);
    EXPECT_NEAR(ContrastRatio({118, 118, 118}, {255, 255, 255}), 4.54, 0.01);
    EXPECT_DOUBLE_EQ(ContrastRatio({70, 160, 160}, {70, 160, 160}), 1.0);
}

// The value colours of the main window's check boxes.
constexpr std::array<Rgb, 14> kValueColours{{
    {0, 0, 255}, {60, 60, 255}, {110, 110, 255}, {160, 160, 255},  // petrol injection times 1 .. 4
    {0, 110, 0}, {0, 160, 0}, {0, 200, 0}, {0, 230, 0},            // gas injection times 1 .. 4
    {70, 160, 160}, {190, 80, 160},                                // gas and vacuum pressure
    {255, 128, 64}, {160, 50, 50},                                 // reducer and gas temperature
    {128, 128, 0}, {255, 0, 0},                                    // level sensor, engine speed
}};

TEST(CaptionContrast, EveryValueColourReadsOnItsPlate) {
    for (const Rgb colour : kValueColours) {
        const Rgb plate = CaptionBackground(colour);
        EXPECT_TRUE(plate == kLightCaptionPlate || plate == kDarkCaptionPlate);
        EXPECT_GE(ContrastRatio(colour, plate), kLeastCaptionContrast)
            << colour.red << "," << colour.green << "," << colour.blue;
    }
}

TEST(CaptionContrast, NoSingleBackgroundServesEveryValueColour) {
    // Why the captions need plates: pure blue and the brightest gas green ask for opposite backgrounds.
    for (int grey = 0; grey <= 255; ++grey) {
        const Rgb background{grey, grey, grey};
        EXPECT_FALSE(ContrastRatio({0, 0, 255}, background) >= kLeastCaptionContrast &&
                     ContrastRatio({0, 230, 0}, background) >= kLeastCaptionContrast)
            << grey;
    }
    EXPECT_LT(ContrastRatio({0, 230, 0}, kPanelBackground), kLeastCaptionContrast);
}

}  // namespace
}  // namespace k42::app
