// --format=mbox: the warnings that would be mailed, as an mboxrd stream. A
// user whose warning box is due gets a message holding the box's text, the
// largest files it counted and its totals; with --mail-admin the spool's
// summary follows. The same bytes are what --send submits.
#pragma once

#include <cstdint>
#include <cstdio>

#include "check/explain/explain.h"
#include "check/explain/summary.h"
#include "check/reports/mail.h"
#include "check/reports/report.h"

// What the messages of a run are made from besides each user's report.
struct MboxRun {
  MailOptions mail;
  bool identitiesTaken = false;  // run as root, each login measured with its own account
  Text callerLogin;              // the caller's own login name
  std::uint32_t timeout = 0;     // the run's --timeout, 0 for none
};
// Sets the run's settings, before the first user; workers inherit them.
void SetMboxRun(const MboxRun& run);

// Why user gets no message; empty when it gets one: its warning box is due,
// it was measured as the account named like it (as root) or it is the
// caller's own login (otherwise), the name may stand in an address, the
// account is not root's and the address is one.
Text WhyNoMessage(const UserSummary& user);

// Notes what became of user index's message, for the summary: "message
// sent", "not sent: ...". In the process that writes the summary, before it.
void NoteMessage(std::uint32_t index, const Text& outcome);

class MboxWriter final : public ReportWriter {
 public:
  // The login's message, where WhyNoMessage lets it have one, with the
  // largest counted files, which the entries handed on are kept for.
  bool ShowsLoginEntries() const override { return true; }
  void LoginListingTried(LoginReport* login, const Explanation& explanation) const override;
  void LoginEntry(LoginReport* login, const ExplainedEntry& entry,
                  std::uint32_t index) const override;
  void WriteLogin(const LoginReport& login, const Explanation& explanation,
                  const UserSummary& summary) const override;
  // Each user's message where due, then the summary where --mail-admin
  // asks.
  bool ShowsUserEntries() const override { return true; }
  void UserListingTried(const UserStart& user, const Explanation& explanation) const override;
  void UserEntry(const UserStart& user, const ExplainedEntry& entry,
                 std::uint32_t index) const override;
  void WriteUser(std::FILE* out, const EachUserHead& head, const UserResult& user) const override;
  void EndEachUser(std::FILE* out, const EachUserHead& head, const List<UserSummary>& users,
                   const RunTotals& totals) const override;
};
extern const MboxWriter kMboxWriter;
