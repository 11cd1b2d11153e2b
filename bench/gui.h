#pragma once

#include <QString>
#include <chrono>

// The child's part: in the working folder `folder`, starts the program's login dialog and
// register window on `path`, logs in (with the day's first automatic copy when `firstCopy`,
// as the first start of a day has it), searches, and prints the times from `start` (the
// process's start) and its peak memory.
int guiRun(int &argc, char **argv, std::chrono::steady_clock::time_point start, const QString &path,
           const QString &folder, const QString &password, bool firstCopy);

// Runs the window's figures `rounds` times on a copy of `file`, each in a fresh process in a
// working folder holding `templateFile` as the ticket template, and prints them.
int runGui(const QString &file, int rounds, const QString &templateFile, const QString &password);
