// fendrako-check's exit statuses: its own, and those of the monitoring
// plugin's format (--format=nagios).
#pragma once

constexpr int kNoBoxDue = 0;
constexpr int kBoxDue = 1;     // for the login, or for any user
constexpr int kNotListed = 2;  // a directory cannot be listed, or a user was not measured
constexpr int kBadUse = 64;    // the check's own options
// --send: no message could be sent (EX_UNAVAILABLE), some were not (EX_TEMPFAIL).
constexpr int kNoneSent = 69;
constexpr int kSomeNotSent = 75;
// The report could not be written in full: an input/output error (EX_IOERR).
constexpr int kOutputFailed = 74;
// Memory ran out (ExitOutOfMemory): a system resource (EX_OSERR).
constexpr int kOutOfMemory = 71;

// The plugin's, in place of the others but for kOutOfMemory (PluginStatus).
constexpr int kPluginOk = 0;
constexpr int kPluginWarning = 1;
constexpr int kPluginCritical = 2;
constexpr int kPluginUnknown = 3;
