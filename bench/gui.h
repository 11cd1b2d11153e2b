#pragma once

#include <QString>
#include <chrono>

// The child's part: in the working folder `folder`, starts the program's login dialog and
// register window on `path`, logs in, searches, and prints the times from `start` (the
// process's start) and its peak memory.
int guiRun(int &argc, char **argv, std::chrono::steady_clock::time_point start, const QString &path,
           const QString &folder, const QString &password);

// Runs the window's figures `rounds` times on a copy of `file`, each in a fresh process in a
// working folder holding `templateFile` as the ticket template, and prints them.
int runGui(const QString &file, int rounds, const QString &templateFile, const QString &password);
