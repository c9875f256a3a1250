/*
 * Checks how the simulator's command line sets up a simulated vehicle, first with accepted values
 * and then with refused ones. Both tests run tables of argument lists through
 * ecusim::ParseArguments and look at the options or the error text it returns.
 */
#include "ecusim_options.hpp"

#include <gtest/gtest.h>

namespace k42 {
namespace {

using Arguments = std::vector<std::string>;

TEST(EcusimVehicleOptions, GoodValuesSetTheVehicle) {
    EXPECT_FALSE(ecusim::ParseArguments({}).options->vehicle) << "no vehicle unless asked for";

    struct Case {
        Arguments arguments;
        bool sweep;
        double petrolError;
        std::size_t regions;
    };
    // Any one of the four options switches the vehicle on, even without --vehicle, and the petrol
    // error stays at 2.0 unless it is given. The last entry is used again below by its index 6, so
    // new cases must not move it.
    const Case cases[] = {
        {{"--vehicle"}, false, 2.0, 0},
        {{"--sweep"}, true, 2.0, 0},
        {{"--petrol-error", "10"}, false, 10.0, 0},
        {{"--petrol-error", "-50"}, false, -50.0, 0},
        {{"--petrol-error", "7.5", "--sweep"}, true, 7.5, 0},
        {{"--gas-region", "1000-2000:2500-4500:20"}, false, 2.0, 1},
        {{"--gas-region", "1000-2000:2500-4500:20", "--gas-region", "3000-4000:6000-10000:-20", "--vehicle"},
         false,
         2.0,
         2},
    };
    for (const Case& c : cases) {
        const auto parsed = ecusim::ParseArguments(c.arguments);
        ASSERT_TRUE(parsed.options) << c.arguments.front() << ": " << parsed.error;
        ASSERT_TRUE(parsed.options->vehicle) << c.arguments.front();
        EXPECT_EQ(parsed.options->vehicle->sweepProfile, c.sweep) << c.arguments.front();
        EXPECT_DOUBLE_EQ(parsed.options->vehicle->petrolMixtureError, c.petrolError) << c.arguments.front();
        EXPECT_EQ(parsed.options->vehicle->gasRegions.size(), c.regions) << c.arguments.front();
    }

    const auto two = ecusim::ParseArguments(cases[6].arguments);
    // Regions keep the order of the command line, so index 1 is the second one: 3000-4000 rpm,
    // 6000-10000 us, -20 percent.
    const auto& rich = two.options->vehicle->gasRegions[1];
    EXPECT_EQ(rich.rpmLow, 3000);
    EXPECT_EQ(rich.rpmHigh, 4000);
    EXPECT_EQ(rich.timeLowUs, 6000);
    EXPECT_EQ(rich.timeHighUs, 10000);
    EXPECT_DOUBLE_EQ(rich.percent, -20);
}

TEST(EcusimVehicleOptions, BadValuesAreRefusedWithTheOptionNamed) {
    // The percentages probe the edge of the range: -50 is accepted above, while -50.5 and 51 are
    // refused. Ranges must run upwards, and text after a number is an error. nan needs care
    // because its comparisons with both limits are false.
    const Arguments bad[] = {
        {"--gas-region"},
        {"--gas-region", "1000-2000:2500-4500"},
        {"--gas-region", "1000-2000:2500-4500:20x"},
        {"--gas-region", "2000-1000:2500-4500:20"},
        {"--gas-region", "1000-2000:4500-2500:20"},
        {"--gas-region", "1000-20000:2500-4500:20"},
        {"--gas-region", "1000-2000:2500-70000:20"},
        {"--gas-region", "1000-2000:2500-4500:51"},
        {"--gas-region", "-5-2000:2500-4500:20"},
        {"--petrol-error"},
        {"--petrol-error", ""},
        {"--petrol-error", "ten"},
        {"--petrol-error", "5%"},
        {"--petrol-error", "-50.5"},
        {"--petrol-error", "nan"},
    };
    for (const Arguments& arguments : bad) {
        const auto parsed = ecusim::ParseArguments(arguments);
        EXPECT_FALSE(parsed.options) << arguments.back();
        // The first argument is the option's name, which the message must contain so that the user
        // can tell which value was wrong.
        EXPECT_NE(parsed.error.find(arguments.front()), std::string::npos) << parsed.error;
    }
}

}  // namespace
}  // namespace k42
