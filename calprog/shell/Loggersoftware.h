#pragma once

#include <string>

// Hands logged data to the log-analysis program, QyrLog, which runs as a process of its own:
// a running instance is found through its hand-over socket and told the file, otherwise the
// program is started with the file as its one argument.

namespace qyr::shell {

// The class of the log-analysis program's main window, which names its hand-over socket.
constexpr const char* LogProgramWindowClass = "TVorn99Form";

// The file OpenInLogProgram hands over; the window search passes it on.
extern std::string LogFileToOpen;

// The log-analysis program beside the calibration program's folder:
// <parent of programDirectory>/QyrLog/QyrLog.
std::string LogProgramFile(const std::string& programDirectory);

// Looks for a running log-analysis program (a connection attempt of at most 500 ms). When one
// answers it comes to the front and, with post, is sent LogFileToOpen. One that listens but is
// slow to answer (starting, or at a long task) is asked again for up to BusyLogProgramPatienceMs,
// with QyrPro painted and its commands held meanwhile. True ("go on") when none listens; false
// when one was found, when it never answered (said in a box: it runs, so no second program is
// started beside it), or when the hand-over was refused (reported in a box).
bool MatchLogProgramWindow(bool post);
constexpr int BusyLogProgramPatienceMs = 30000;

// Brings a running log-analysis program to the front, or starts it. A start that fails is
// reported in a warning box naming the program file.
void StartLogProgram();

// Makes the log-analysis program open fileName: a running one is told the file, otherwise the
// program is started with the file as its one argument.
void OpenInLogProgram(const std::string& fileName);

} // namespace qyr::shell
