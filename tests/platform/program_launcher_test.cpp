// K42 and Reflasher start each other from their own folder; the working directory only stands in when the
// own folder has no such program, so a program planted in a working directory never runs in place of ours.
#include "platform/program_launcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>

#include "support/temp_folder.hpp"

namespace k42 {
namespace {

TEST(FindProgram, OwnFolderFirstThenTheWorkingDirectory) {
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    const std::filesystem::path ownFolder = QCoreApplication::applicationDirPath().toStdString();
    const std::string ownName =
        std::filesystem::path(QCoreApplication::applicationFilePath().toStdString()).filename();

    const test::TempFolder workingDirectory("k42-launcher");
    std::ofstream(workingDirectory / ownName) << "#!/bin/sh\n";
    std::ofstream(workingDirectory / "OnlyHere") << "#!/bin/sh\n";

    EXPECT_EQ(platform::FindProgram(workingDirectory, QString::fromStdString(ownName)), ownFolder / ownName)
        << "the planted program of the same name is passed over";
    EXPECT_EQ(platform::FindProgram(workingDirectory, QStringLiteral("OnlyHere")),
              workingDirectory / "OnlyHere");
    EXPECT_TRUE(platform::FindProgram(workingDirectory, QStringLiteral("Nowhere")).empty());
}

}  // namespace
}  // namespace k42
