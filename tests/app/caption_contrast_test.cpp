// The contrast of the live panel's coloured captions on the panel's one background.
#include "app/caption_contrast.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(CaptionContrast, EveryValueColourIsDarkenedOnlyAsFarAsTheCommonBackgroundNeeds) {
    for (const Rgb colour : kValueColours) {
        SCOPED_TRACE(testing::Message() << colour.red << "," << colour.green << "," << colour.blue);
        const Rgb caption = ReadableCaptionColour(colour);
        EXPECT_GE(ContrastRatio(caption, kPanelBackground), kLeastCaptionContrast);
        if (ContrastRatio(colour, kPanelBackground) >= kLeastCaptionContrast) {
            EXPECT_EQ(caption, colour) << "a colour that reads already is kept";
            continue;
        }
        // Its hue: every channel scaled by the same factor (to the rounding of a channel).
        const int strongest = std::max({colour.red, colour.green, colour.blue});
        const int kept = std::max({caption.red, caption.green, caption.blue});
        const double factor = double(kept) / strongest;
        EXPECT_NEAR(caption.red, colour.red * factor, 1.0);
        EXPECT_NEAR(caption.green, colour.green * factor, 1.0);
        EXPECT_NEAR(caption.blue, colour.blue * factor, 1.0);
        // No darker than needed: a shade lighter no longer reads.
        const Rgb lighter{std::min(255, caption.red + 8 * (colour.red > 0)),
                          std::min(255, caption.green + 8 * (colour.green > 0)),
                          std::min(255, caption.blue + 8 * (colour.blue > 0))};
        EXPECT_LT(ContrastRatio(lighter, kPanelBackground), kLeastCaptionContrast + 0.5);
    }
}

TEST(CaptionContrast, TheBrightColoursThatReadPoorlyOnTheLightPanelAreAmongThoseDarkened) {
    for (const Rgb colour : {Rgb{0, 230, 0}, Rgb{128, 128, 0}, Rgb{70, 160, 160}, Rgb{255, 128, 64}})
        EXPECT_NE(ReadableCaptionColour(colour), colour);
    EXPECT_EQ(ReadableCaptionColour({0, 0, 255}), (Rgb{0, 0, 255}));
}

}  // namespace
}  // namespace k42::app
