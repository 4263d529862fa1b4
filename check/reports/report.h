// What every format is handed: the report of one login, the parts of
// --each-user, or what stopped the check.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/base/exit_status.h"
#include "check/base/list.h"
#include "check/explain/explain.h"
#include "check/explain/summary.h"
#include "check/reports/output.h"
#include "platform/win32.h"
#include "text/number_text.h"
#include "text/text.h"

// Where the login name and the PMUSER value came from, for the report.
struct InputSources {
  const char* loginName;    // "the caller's", "--user", ...
  const char* pmuserValue;  // "the environment", "--pmuser", "--no-pmuser"
};

// One login's report, begun before the login is measured. A format that
// shows the entries writes them as the measurement meets them; the others
// write all of it once the measurement is done.
struct LoginReport {
  std::FILE* out;
  InputSources sources;
  bool allEntries;                // list every entry, not only the first 50
  Text checkOptionInTail{};       // for the hints (HintsFor)
  std::uint32_t moreCounted = 0;  // counted among the entries not listed
  ByteCount moreBytes{};          // their bytes
};

// What ended the check before its report (a bad option, a directory of
// users that cannot be listed), or what a
// monitor must not take for a report (a directory without users).
struct Stop {
  const char* about;  // named in front of why on standard error: "--each-user ", or ""
  Text why;           // one line
  int status;         // the check's own exit status for it (exit_status.h)
};

// What every format knows before the first user.
struct EachUserHead {
  Text directory;
  bool listed = false;
  win::Dword listingRefusal = 0;
  bool eachAsItself = false;  // each user to be measured with its own account's identity
  Text identityRefusal;       // where eachAsItself: why no identity can be taken, so that no
                              // user is measured (IdentityRefusal); empty otherwise
  Text caller;                // the account the check itself runs as
  Text checkOptionInTail;     // for the hints (HintsFor)
};

// One measured user, handed to the format once, in name order.
struct UserResult {
  std::uint32_t index;  // from 0
  const UserSummary& summary;
  const Explanation& explanation;
};

// What a format knows of a user before it is measured, for writing the
// user's part while the measurement runs.
struct UserStart {
  std::FILE* out;  // where the user's part goes
  std::uint32_t index;
  const Text& user;
  bool link;
};

// A format's writer: what it writes of one login, and of --each-user. Each
// method writes nothing where the format has nothing of its own there. No
// method is defined out of line, so that the tests' writers, built with
// RTTI, find the class's type information.
class ReportWriter {
 public:
  // One login's report. Where ShowsLoginEntries, the measurement hands the
  // login's entries to LoginListingTried and LoginEntry (EntryStream's
  // ListingTried and Entry) as it meets them, which write the report up to
  // the end of the entries to login->out; WriteLogin writes the rest, or
  // all of it.
  virtual bool ShowsLoginEntries() const { return false; }
  virtual void LoginListingTried(LoginReport*, const Explanation&) const {}
  virtual void LoginEntry(LoginReport*, const ExplainedEntry&, std::uint32_t) const {}
  virtual void WriteLogin(const LoginReport& login, const Explanation& explanation,
                          const UserSummary& summary) const = 0;

  // The report of --each-user: BeginEachUser, then each user's part in name
  // order (where ShowsUserEntries, UserListingTried and UserEntry as the
  // measurement meets the user's entries, which write the part up to the
  // end of the entries to user.out; then WriteUser), then EndEachUser with
  // one summary per user in name order. A user's part may be written in
  // another process than the beginning and the end: it keeps no state.
  virtual void BeginEachUser(std::FILE*, const EachUserHead&) const {}
  virtual bool ShowsUserEntries() const { return false; }
  virtual void UserListingTried(const UserStart&, const Explanation&) const {}
  virtual void UserEntry(const UserStart&, const ExplainedEntry&, std::uint32_t) const {}
  virtual void WriteUser(std::FILE*, const EachUserHead&, const UserResult&) const {}
  virtual void EndEachUser(std::FILE*, const EachUserHead&, const List<UserSummary>&,
                           const RunTotals&) const {}

  // Writes stop to out, the report's stream, or where else the format's
  // reader looks for it; the exit status. Where out is nullptr the report
  // cannot be written, and every format says so on standard error. Here:
  // one line on standard error, stop's own status.
  virtual int WriteStop(std::FILE*, const Stop& stop) const {
    Complain(Concat(stop.about, stop.why));
    return stop.status;
  }
  // The exit status of a complete report, from the same totals the writers
  // count. Here: the check's own.
  virtual int Status(const RunTotals& totals) const {
    if (totals.notListed > 0 || totals.identitiesRefused) return kNotListed;
    return totals.boxesDue > 0 ? kBoxDue : kNoBoxDue;
  }

 protected:
  ~ReportWriter() = default;
};

// The measurement's stream of the login's entries, handed to the writer.
class LoginEntries final : public EntryStream {
 public:
  LoginEntries(const ReportWriter& writer, LoginReport* login) : writer_(writer), login_(login) {}
  void ListingTried(const Explanation& e) override { writer_.LoginListingTried(login_, e); }
  void Entry(const ExplainedEntry& entry, std::uint32_t index) override {
    writer_.LoginEntry(login_, entry, index);
  }

 private:
  const ReportWriter& writer_;
  LoginReport* login_;
};

// The measurement's stream of a user's entries, handed to the writer.
class UserEntries final : public EntryStream {
 public:
  UserEntries(const ReportWriter& writer, const UserStart& user) : writer_(writer), user_(user) {}
  void ListingTried(const Explanation& e) override { writer_.UserListingTried(user_, e); }
  void Entry(const ExplainedEntry& entry, std::uint32_t index) override {
    writer_.UserEntry(user_, entry, index);
  }

 private:
  const ReportWriter& writer_;
  const UserStart& user_;
};
