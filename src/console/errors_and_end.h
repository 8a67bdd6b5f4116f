#pragma once
// The program's one way of failing and the ways it ends. A RunTimeError, a break
// during line entry and EndProgram all unwind to main, which writes what the end
// calls for and runs the one end sequence here: files and printer closed, tones
// stopped, the key request after an error or a break, the key-label row cleared.

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/run_time_error.h"

namespace quendravil::console {

// The message of an error number; "Unprintable error" for a number without one.
std::string_view MessageFor(int number);

// "XXXX:YYYY": the first group is the same for every place during a run, the second
// names the calling place.
std::string ReportAddress(const Where& where);

// "<message> in module QUENDRA  at address XXXX:YYYY".
std::string ReportLine(const RunTimeError& error);

enum class EndCause { Orderly, Error, Break };

// The report of a RunTimeError, as console text: a line end first (the report's
// first row is the row below the cursor), the report line, a line end.
void WriteErrorReport(Console& console, const RunTimeError& error);

// The break end: waiting keys discarded, "*Break*" right after the entered text.
void WriteBreak(Console& console);

// A fatal condition of the start-up group: a line end, the message, a line end.
std::string StartUpReport(std::string_view message);

// The end sequence; returns the exit status, 0.
int RunEndSequence(Console& console, EndCause cause);

}  // namespace quendravil::console
