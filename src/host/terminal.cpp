// The controlling terminal.
