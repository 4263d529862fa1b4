#include "check/measure_as.h"

#include "platform/identity.h"

namespace {

bool IsSeparator(unsigned char byte) { return byte == '\\' || byte == '/'; }

bool SameByte(unsigned char a, unsigned char b, bool typed) {
  if (!typed) return a == b;
  return UpperCaseByte(a) == UpperCaseByte(b) || (IsSeparator(a) && IsSeparator(b));
}

// The identity the request asks for, taken where it can be; the caller's
// for kCaller. For kEntryOwner the entry is held as itself first, and its
// owner decides; notTheEntry, where given, rules the account out.
IdentityTaken TakeIdentity(const MeasureRequest& r, const Text& notTheEntry, HeldEntry* held) {
  IdentityTaken taken;
  if (r.entry != nullptr && FindText(1, r.entry->name, "\\") > 0) {
    taken.reason = "the name holds a backslash, which fendrako reads as a folder separator";
    return taken;
  }
  if (r.measurer == Measurer::kCaller) {
    taken.account = r.caller;
    return taken;
  }
  const Text refused = IdentityRefusal();
  if (refused.Length() > 0) {
    taken.reason = Concat("no identity can be taken: ", refused);
    return taken;
  }
  if (r.measurer == Measurer::kGivenAccount) {
    return TakeIdentityOf(r.login, AccountUse::kGiven, EntryOwner());
  }
  // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): kEntryOwner comes with an entry
  *held = HoldSpoolEntry(r.spool, r.entry->name);
  // Gone since the listing: still the kind the listing saw.
  if (held->refusal != 0) held->link = r.entry->link;
  EntryOwner owner;
  owner.uid = held->owner;
  owner.rootStands = !held->othersMayWrite;
  owner.refusal = held->refusal != 0
                      ? Concat("its owner cannot be read: ", ErrorName(held->refusal))
                      : notTheEntry;
  return TakeIdentityOf(r.login, AccountUse::kDirectoryName, owner);
}

// Why the entry, a link, is no user directory for the identity taken;
// empty when it leads to a directory. held: the hold's refusal, if any.
Text LinkRefusal(const MeasureRequest& r, const IdentityTaken& taken, win::Dword held) {
  const win::Dword followed = held != 0 ? held : FollowSpoolLink(r.spool, r.entry->name);
  if (followed == 0) return Text();
  Text as = Concat("as ", taken.account);
  if (taken.reason.Length() > 0) as = Concat(Concat(Concat(as, " ("), taken.reason), ")");
  return Concat(as, followed == win::kErrorDirectoryNameInvalid
                        ? Text(", the link leads to no directory")
                        : Concat(", the link cannot be followed: ", ErrorName(followed)));
}

// One measurement of the request with the identity chosen for it, back to
// the caller's after; *link: the entry measured is a link.
Explanation ExplainWithIdentity(const MeasureRequest& r, const Text& notTheEntry, bool* link) {
  HeldEntry held;
  held.link = r.entry != nullptr && r.entry->link;
  IdentityTaken taken = TakeIdentity(r, notTheEntry, &held);
  *link = held.link;
  if (r.measurer == Measurer::kEntryOwner && taken.account.Length() > 0 && held.link) {
    const Text refused = LinkRefusal(r, taken, held.refusal);
    if (refused.Length() > 0) {
      taken.account = Text();
      taken.reason = refused;
    }
  }
  // Only the entry's own account must reach it: nobody's view is nobody's
  // wherever the path leads.
  if (taken.account.Length() == 0 || taken.reason.Length() > 0) ReleaseSpoolEntry();
  MeasuredWith with{taken.account, taken.reason};
  if (r.aloneRefused && taken.account.Length() > 0) {
    const Text alone =
        "files held, and not measured alone: a measuring process that did not end may hold them";
    with.reason = with.reason.Length() > 0 ? Concat(Concat(with.reason, "; "), alone) : alone;
  }
  // Nothing is measured without the identity asked for, as root least of all.
  Explanation e = taken.account.Length() > 0
                      ? Explain(r.login, r.pmuserValue, r.tail, r.stream, with)
                      : Unmeasured(r.login, r.pmuserValue, r.tail, with);
  ReleaseSpoolEntry();
  // Between the users of --each-user only the uid goes back; the run takes
  // the rest back once its users are measured.
  if (r.measurer == Measurer::kEntryOwner) {
    TakeCallerUser();
  } else {
    TakeCallerIdentity();
  }
  e.uidAccount = taken.uidName;
  return e;
}

// What names the login's summary: the entry's name for --each-user, else the
// login name.
const Text& SummaryName(const MeasureRequest& r, const Explanation& e) {
  return r.entry != nullptr ? r.entry->name : e.loginName;
}

}  // namespace

bool LiesWithin(const Text& path, const Text& directory, bool typed) {
  // Trailing separators go, but one byte stays, so "/srv/mail/" compares as "/srv/mail" while "/"
  // remains a root.
  std::uint32_t length = directory.Length();
  while (length > 1 && IsSeparator(directory.Bytes()[length - 1])) --length;
  if (path.Length() < length) return false;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (!SameByte(path.Bytes()[i], directory.Bytes()[i], typed)) return false;
  }
  // After a root the prefix is enough. Otherwise the path must end here or go on with a separator:
  // "/srv/mailx/anna" has an "x" after "/srv/mail" and lies outside. The length is compared before
  // the byte is read, which keeps the read inside path.
  const bool root = length > 0 && IsSeparator(directory.Bytes()[length - 1]);
  return root || path.Length() == length || IsSeparator(path.Bytes()[length]);
}

Measured MeasureLogin(const MeasureRequest& r) {
  Measured m;
  bool link = false;
  Explanation& e = m.explanation;
  e = ExplainWithIdentity(r, Text(), &link);
  // The path led past the entry whose owner chose the identity: the user
  // is measured again, as nobody.
  const bool notReached = e.reachedElsewhere;
  if (notReached) {
    e = ExplainWithIdentity(
        r, Concat(Concat("the mail directory reached is not ", r.spool), "'s entry"), &link);
  }
  const bool listedInSpool = r.entry != nullptr && r.spoolOnDisk.Length() > 0;
  if (listedInSpool && e.resolved.Length() > 0 &&
      LiesWithin(e.decision.settings.mailDirectoryPath, r.spool, true) &&
      !LiesWithin(e.resolved, r.spoolOnDisk, false)) {
    e.outsideSpool = r.spoolOnDisk;
  }
  m.summary = SummarizeUser(SummaryName(r, e), e);
  m.summary.link = link;
  m.summary.entryNotReached = notReached;
  return m;
}

Text InterruptionReason(const Interruption& why) {
  const Text code = IntegerText(why.code);
  Text reason;
  switch (why.kind) {
    case Interruption::Kind::kUserLimit:
      reason = Concat(Concat("timed out after ", code), " s");
      break;
    case Interruption::Kind::kRunLimit:
      reason = Concat(Concat("timed out after ", code), " s (--timeout of the whole run)");
      break;
    case Interruption::Kind::kSignal:
      reason = Concat("the measuring process ended by signal ", code);
      break;
    case Interruption::Kind::kExit:
      reason = Concat("the measuring process ended with exit status ", code);
      break;
    case Interruption::Kind::kGarbled:
      reason = "the measuring process sent what is no report";
      break;
    case Interruption::Kind::kNoWorker:
      reason = "no measuring process could be started";
      break;
  }
  return reason;
}

Measured InterruptedLogin(const MeasureRequest& r, const Interruption& why) {
  Measured m;
  const MeasuredWith nothing{Text(), InterruptionReason(why)};
  m.explanation = Unmeasured(r.login, r.pmuserValue, r.tail, nothing);
  m.summary = SummarizeUser(SummaryName(r, m.explanation), m.explanation);
  m.summary.link = r.entry != nullptr && r.entry->link;
  // A worker that ended or failed otherwise passed no limit.
  if (why.kind == Interruption::Kind::kUserLimit) m.summary.timedOut = TimeLimit::kUser;
  if (why.kind == Interruption::Kind::kRunLimit) m.summary.timedOut = TimeLimit::kRun;
  return m;
}
