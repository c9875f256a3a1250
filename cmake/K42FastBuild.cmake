# What makes a cold build (a fresh clone, no cache) quicker. Most of its time went into parsing the same large
# headers, and compiling the same inline code, again in every file: Qt Widgets in the window code, GoogleTest
# and Qt Test in the test programs.
# Precompiled headers: each donor parses those headers once into a precompiled header that its files start
# from; targets of the same compile flags reuse it (REUSE_FROM). The Qt-free core is left alone: its files
# include little, and it must stay free of Qt. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them (to
# check that every file includes what it uses).
# Unity builds: a target named by k42_unity_build compiles its files eight at a time as one. -DK42_UNITY_BUILD=OFF
# compiles file by file, which makes a change to one file quicker to rebuild.
# Neither applies to the fuzz build or the Windows core, which build the core alone.
#
# ccache caches files compiled with a precompiled header only when told that the header's macros and
# __DATE__/__TIME__ may be ignored (CCACHE_SLOPPINESS=pch_defines,time_macros): the launcher sets it below.

set(K42_PCH_STANDARD <algorithm> <array> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
    <optional> <set> <string> <string_view> <utility> <vector>)
set(K42_PCH_TESTS <gtest/gtest.h>)
set(K42_PCH_QT_CORE <QObject> <QString> <QStringList> <QTimer>)
set(K42_PCH_QT_WIDGETS <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox> <QHBoxLayout>
    <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit> <QMessageBox> <QPainter> <QPushButton> <QScreen> <QTabWidget>
    <QTableWidget> <QVBoxLayout> <QWidget>)
set(K42_PCH_QT_TEST <QTest>)

option(K42_UNITY_BUILD "Compile the targets named by k42_unity_build eight files at a time" ON)

# k42_unity_build(target [APART file...]): the files named APART define, each for itself, a name that another
# file of the target defines too; they are compiled alone, so that no batch ever holds two of them.
function(k42_unity_build target)
    cmake_parse_arguments(PARSE_ARGV 1 unity "" "" "APART")
    if(NOT K42_UNITY_BUILD OR K42_FUZZ OR K42_CORE_ONLY)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    if(unity_APART)
        set_source_files_properties(${unity_APART} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
endfunction()

# k42_precompile(target [TESTS] [QT_CORE] [QT_WIDGETS] [QT_TEST] [REUSE_FROM donor])
function(k42_precompile target)
    cmake_parse_arguments(PARSE_ARGV 1 pch "TESTS;QT_CORE;QT_WIDGETS;QT_TEST" "REUSE_FROM" "")
    if(K42_FUZZ OR K42_CORE_ONLY)
        return()
    endif()
    if(pch_REUSE_FROM)
        target_precompile_headers(${target} REUSE_FROM ${pch_REUSE_FROM})
        return()
    endif()
    set(headers ${K42_PCH_STANDARD})
    if(pch_TESTS)
        list(APPEND headers ${K42_PCH_TESTS})
    endif()
    if(pch_QT_CORE OR pch_QT_WIDGETS)
        list(APPEND headers ${K42_PCH_QT_CORE})
    endif()
    if(pch_QT_WIDGETS)
        list(APPEND headers ${K42_PCH_QT_WIDGETS})
    endif()
    if(pch_QT_TEST)
        list(APPEND headers ${K42_PCH_QT_TEST})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

if(K42_CCACHE AND CMAKE_CXX_COMPILER_LAUNCHER STREQUAL K42_CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
        ${K42_CCACHE})
endif()
