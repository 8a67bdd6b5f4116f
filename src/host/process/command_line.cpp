/*
 * Turns argv into a CommandLine and works out from it what the program says and which exit status
 * it ends with. ParseCommandLine fills the struct and picks one answer, and the other functions
 * only read that struct. AnswerWithoutRunning and RefuseUnreadableFiles share a convention: a
 * status means it is time to end with it, nullopt means carry on. ExitStatusFor comes into play
 * once a run is over and maps its end to a status, if the option asked for that. The usage,
 * version and help texts are built here too.
 */
#include "host/process/command_line.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/base/descriptors.h"
#include "host/process/uri_password.h"

#ifndef QUENDRAVIL_VERSION
#error "the build names the program's version in QUENDRAVIL_VERSION"
#endif

namespace quendravil::host {

namespace {

// The codes start at 1000, above any character, so they cannot be mistaken for the ':' or '?' that
// getopt_long returns, nor for a short option's letter in optopt. HelpOption has to stay the
// lowest: the parser takes optopt >= HelpOption to mean one of these.
enum OptionCode {
  HelpOption = 1000,
  VersionOption,
  Lpt1Option,
  ExitStatusOption,
  LinuxFilesOption,
  ListPrintersOption
};

// With a null flag pointer in each entry, getopt_long returns the entry's code instead of storing
// it. The all-zero entry marks the end of the table, so new options go above it.
constexpr option kOptions[] = {
    {"help", no_argument, nullptr, HelpOption},
    {"version", no_argument, nullptr, VersionOption},
    {"lpt1", required_argument, nullptr, Lpt1Option},
    {"exit-status", no_argument, nullptr, ExitStatusOption},
    {"linux-files", no_argument, nullptr, LinuxFilesOption},
    {"list-printers", no_argument, nullptr, ListPrintersOption},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

// Parsing goes on after a fault, but only the first fault is kept, since later ones are often its
// consequence. Options may stand after file names: for "a.txt --exit-status b.txt" getopt_long by
// default moves the names behind the options, so both files are still found.
CommandLine ParseCommandLine(int argc, char* const argv[]) {
  CommandLine command_line;
  bool help = false;
  bool version = false;
  bool list_printers = false;
  // getopt_long keeps its place in globals: 0 starts it afresh, and it reports no
  // fault of its own, so that the one usage line below is all that is written.
  optind = 0;
  opterr = 0;
  for (;;) {
    // The option string names no short options. Its leading colon makes a missing value come back
    // as ':' and not as '?', which lets the two faults be worded differently.
    const int code = getopt_long(argc, argv, ":", kOptions, nullptr);
    if (code == -1) break;
    switch (code) {
      case HelpOption:
        help = true;
        break;
      case VersionOption:
        version = true;
        break;
      case Lpt1Option:
        // An empty value names no printer at all: most often a variable that was
        // meant to hold one and did not (--lpt1="$PRINTER").
        if (optarg[0] == '\0') {
          if (command_line.fault.empty()) {
            command_line.fault = "option '--lpt1' needs a printer, not an empty value";
          }
          break;
        }
        // A repeated --lpt1 replaces the earlier value, so the last one counts.
        command_line.lpt1 = optarg;
        break;
      case ExitStatusOption:
        command_line.exit_status = true;
        break;
      case LinuxFilesOption:
        command_line.linux_files = true;
        break;
      case ListPrintersOption:
        list_printers = true;
        break;
      case ':':
        // The value can only be missing when the option is the last argument, so optind has just
        // passed it and optind - 1 is the option itself.
        if (command_line.fault.empty())
          command_line.fault = std::string("option '") + argv[optind - 1] + "' needs a value";
        break;
      default:
        // optopt: a short option's letter, one of ours given a value it does not take,
        // or 0 for a long option unknown (or not told apart by its abbreviation) at optind - 1.
        if (!command_line.fault.empty()) break;
        if (optopt >= HelpOption) {
          // The argument is quoted whole: --help=x gives "option '--help=x' takes no value".
          command_line.fault = std::string("option '") + argv[optind - 1] + "' takes no value";
        } else if (optopt > 0) {
          // Built from the letter and not from argv, because in a cluster such as -xy optind does
          // not move on until the last letter has been read.
          command_line.fault = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
        } else {
          command_line.fault = std::string("unknown option '") + argv[optind - 1] + "'";
        }
        break;
    }
  }
  // Valid only after the loop has ended: by then optind stands at the first argument that is no
  // option, and a "--" has been skipped.
  for (int i = optind; i < argc; ++i) command_line.files.emplace_back(argv[i]);
  // The order is the precedence. A fault beats everything, so "--help --bogus" gets the usage line
  // and status 2, not the help. With none of these the answer keeps its default, Run.
  if (!command_line.fault.empty()) {
    command_line.answer = CommandLine::Answer::Usage;
  } else if (help) {
    command_line.answer = CommandLine::Answer::Help;
  } else if (version) {
    command_line.answer = CommandLine::Answer::Version;
  } else if (list_printers) {
    command_line.answer = CommandLine::Answer::ListPrinters;
  }
  return command_line;
}

std::optional<int> AnswerWithoutRunning(const CommandLine& command_line) {
  switch (command_line.answer) {
    case CommandLine::Answer::Run:
    case CommandLine::Answer::ListPrinters:
      return std::nullopt;
    case CommandLine::Answer::Usage:
      // The fault quotes the command line, which may hold a printer's password.
      WriteFully(STDERR_FILENO, "quendravil: " + WithoutPasswords(command_line.fault) + "\n" + UsageLine());
      return kExitUsage;
    case CommandLine::Answer::Help:
    case CommandLine::Answer::Version: {
      const std::string text = command_line.answer == CommandLine::Answer::Help ? HelpText() : VersionText();
      if (WriteFully(STDOUT_FILENO, text)) return 0;
      // A reader that asked and got nothing must not see success.
      const int cause = errno;
      // The cause was saved first because building this message and writing it can change errno.
      WriteFully(STDERR_FILENO, std::string("quendravil: standard output: ") + std::strerror(cause) + "\n");
      return 1;
    }
  }
  return std::nullopt;
}

// Goes through the whole list before refusing, so one attempt shows all the bad names; an empty
// list passes. The tests build on each other: stat follows symbolic links, so a link is judged by
// its target, and the permission is asked for the effective user, as an open would be.
std::optional<int> RefuseUnreadableFiles(const CommandLine& command_line) {
  bool refused = false;
  for (const std::string& file : command_line.files) {
    std::string reason;
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
      reason = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
      // stat succeeded here, so errno says nothing useful and the reason is named directly.
      // Without this test a readable directory would still be refused below, but with a vaguer
      // reason.
      reason = std::strerror(EISDIR);
    } else if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) {
      reason = "not a regular file, a FIFO or a character device";
    } else if (::faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) != 0) {
      // Asked, not opened: opening a FIFO would take it from its writer.
      reason = std::strerror(errno);
    }
    if (reason.empty()) continue;
    refused = true;
    // A printer address typed without --lpt1 ends up among the files, so its password is masked
    // here as well.
    WriteFully(STDERR_FILENO, "quendravil: " + WithoutPasswords(file) + ": " + reason + "\n");
  }
  return refused ? std::optional<int>(kExitUsage) : std::nullopt;
}

// The pointer is borrowed, from command_line or from the environment: it holds only while that
// struct lives unchanged, or until the variable is changed. A variable that is set but empty comes
// back as an empty string, not as nullptr.
const char* Lpt1Setting(const CommandLine& command_line) {
  return command_line.lpt1 ? command_line.lpt1->c_str() : std::getenv("QUENDRAVIL_LPT1");
}

std::string UsageLine() {
  return "Usage: quendravil [--lpt1 TARGET] [--exit-status] [--linux-files] [--] [FILE...]\n"
         "       quendravil --list-printers | --help | --version\n";
}

std::string VersionText() { return std::string("quendravil ") + QUENDRAVIL_VERSION + "\n"; }

// The statuses 1, 3 and 25 and the port 9100 are written out here as plain text, so a change to
// the kExit constants or to SocketAddress's default has to be repeated by hand.
std::string HelpText() {
  return UsageLine() +
         "\n"
         "Prints text files on LPT1 one after another, each line shown on an 80x25 screen:\n"
         "  quendravil a.txt 'Meeting Notes.md'   the files named, made on Linux (any\n"
         "                  name, LF line ends, UTF-8 printed in code page 437)\n"
         "  quendravil      asks for a control file's name; its files are read the DOS way\n"
         "\n"
         "Options:\n"
         "  --lpt1 TARGET   where LPT1 prints (below), in place of QUENDRAVIL_LPT1\n"
         "  --exit-status   end with the error's number after a run-time error, 1 after a\n"
         "                  break, 25 when the printer fails as the run closes it, 3 when\n"
         "                  the control file lists more than 200 names (not every listed\n"
         "                  file was printed); without it every end gives 0\n"
         "  --linux-files   the control file and its files are Linux files (host paths)\n"
         "  --list-printers show what LPT1 could be here, each with what it would get,\n"
         "                  and what an unset LPT1 uses (exit 1 when there is none)\n"
         "  --help          show this help and exit\n"
         "  --version       show the version and exit\n"
         "\n"
         "LPT1 (TARGET, or the value of QUENDRAVIL_LPT1):\n"
         "  (unset)         the first printer device you may write to (/dev/usb/lp0,\n"
         "                  /dev/lp0), else the default CUPS destination, else dnssd\n"
         "                  (below) when one printer is announced, else no printer\n"
         "  none            no printer (68 \"Device unavailable\" at the first line)\n"
         "  cups            the default CUPS destination\n"
         "  cups:QUEUE      the CUPS queue QUEUE; a raw queue gets the bytes, a queue\n"
         "                  with a driver the pages as a PDF on its default paper\n"
         "  cups#raw, cups:QUEUE#raw, cups#text, cups:QUEUE#text\n"
         "                  the same queue, given the bytes, or the text as UTF-8\n"
         "  |COMMAND        the standard input of /bin/sh -c COMMAND\n"
         "  pdf:FILE        a PDF file, laid out as a line printer prints, inside\n"
         "                  margins of 1/4 inch on the system's paper\n"
         "  ipp://HOST[:PORT]/PATH, ipps://HOST[:PORT]/PATH\n"
         "                  a network printer that speaks IPP, with no CUPS queue\n"
         "                  (port 631 unless given), one job per listed file: a PDF\n"
         "                  where it takes PDF, else PWG raster, else UTF-8 text\n"
         "  dnssd, dnssd:NAME\n"
         "                  the one driverless printer the network announces (DNS-SD,\n"
         "                  through avahi-daemon), or the one announced as NAME\n"
         "  socket://HOST[:PORT]\n"
         "                  a raw network printer (port 9100 unless given)\n"
         "  PATH            a printer device (raw), a FIFO, or a file appended to\n"
         "\n"
         "Environment:\n"
         "  QUENDRAVIL_LPT1               LPT1, as above\n"
         "  TERM, COLORTERM, NO_COLOR     the terminal's kind and its colours\n"
         "  PRINTER, LPDEST, CUPS_SERVER  CUPS's default destination and its server\n"
         "  ALSA_CONFIG_PATH, ALSA_CARD   ALSA's configuration and sound card; the tones\n"
         "                                play on its default device\n"
         "\n"
         "Keys:\n"
         "  at the prompt   the control file's name, Enter; Y to confirm; a key when ready\n"
         "  while printing  S stops the batch; P pauses it until a key is pressed\n"
         "  at the end      a key ends the completion signal\n"
         "  Ctrl-Break      send SIGINT (kill -INT PID); Ctrl-C is an ordinary key\n"
         "\n"
         "See quendravil(1) for the whole story.\n";
}

// A break or a run-time error hides the two flags, which are looked at only after an orderly end.
// Error 68 gives 68, while 256, which the system would cut to 0, gives 255, as does an error
// number of 0.
int ExitStatusFor(const CommandLine& command_line, const RunEnd& end) {
  if (!command_line.exit_status) return 0;
  switch (end.cause) {
    case console::EndCause::Error:
      // An exit status has eight bits; an error number never has more, and 255 keeps
      // one that did from reading as success.
      return end.error_number > 0 && end.error_number <= 255 ? end.error_number : 255;
    case console::EndCause::Break:
      return kExitBreak;
    case console::EndCause::Orderly:
      // Tested first, so a run with both a failed close and names left out ends with 25, not 3.
      if (end.printer_failed_at_close) return kExitPrinterFailedAtClose;
      return end.names_left_out ? kExitNamesLeftOut : 0;
  }
  return 0;
}

}  // namespace quendravil::host
