#pragma once
// Where the print run is, as the printers ask for it: when a job starts (its name),
// when a listed file's first line comes (a document's bookmark to it) and at a
// form-feed line (whether it ends the run's last file). The names are code page 437
// bytes, as the run holds them; each printer puts them in its own encoding.

#include <string>

namespace quendravil::host {

struct PrintPlace {
  // The run's own name, a whole run's document's title: "QUENDRAVIL CONTROL.FIL".
  std::string run_title = "QUENDRAVIL";
  // A job's name for the file being printed: "QUENDRAVIL CONTROL.FIL: A.TXT (2 of 3)";
  // the run's name before the print run.
  std::string job_title = "QUENDRAVIL";
  // A bookmark's name for the file being printed: "2 of 3: A.TXT".
  std::string entry_name;
  // The listed file being printed, from 1; 0 before the print run's first file.
  int entry = 0;
  int count = 0;
  // The file has been read to its end: what the run prints now is the form feed that
  // ends it (a file's own form-feed lines come before).
  bool file_read = false;

  // The run's last file is read to its end: its form-feed line ends the printing.
  bool AtLastFormFeed() const { return entry > 0 && entry == count && file_read; }
};

}  // namespace quendravil::host
