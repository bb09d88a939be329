// Standard output carries the run's reports (the mode line, the summary, the
// self-test's result, the help): a report that could not be written is a
// failure like any other output's, told on standard error.
#pragma once

// A standard descriptor (0, 1, 2) that the caller left closed is opened on
// /dev/null: otherwise the first file the run opens would take its number and
// receive the reports and messages meant for it. Also turns SIGPIPE into
// failed writes, so that a reader going away cannot end the run before its
// files are finished.
void keep_standard_streams(void);

// Flushes standard output, remembering the first failure's reason.
void flush_standard_output(void);

// The exit code once the reports are out: code itself when every write to
// standard output went through. When one failed, "could not write standard
// output: REASON" goes to standard error and the code is 1; when the reader
// went away, the program ends as any pipeline tool does, by SIGPIPE.
int finish_standard_output(int code);
