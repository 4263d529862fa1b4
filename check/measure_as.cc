#include "check/measure_as.h"

#include <cstdlib>

#include "platform/identity.h"

namespace {

bool IsSeparator(unsigned char byte) { return byte == '\\' || byte == '/'; }

bool SameByte(unsigned char a, unsigned char b, bool typed) {
  if (!typed) return a == b;
  return UpperCaseByte(a) == UpperCaseByte(b) || (IsSeparator(a) && IsSeparator(b));
}

// The identity the request asks for, taken where it can be; the caller's
// for kCaller.
IdentityTaken TakeIdentity(const MeasureRequest& r) {
  IdentityTaken taken;
  if (r.entry != nullptr && FindText(1, r.entry->name, "\\") > 0) {
    taken.reason = "the name holds a backslash, which fendrako reads as a folder separator";
    return taken;
  }
  if (r.measurer == Measurer::kCaller) {
    taken.account = r.caller;
    return taken;
  }
  const Text refused = IdentitiesRefused();
  if (refused.Length() > 0) {
    taken.reason = Concat("no identity can be taken: ", refused);
    return taken;
  }
  const bool given = r.measurer == Measurer::kGivenAccount;
  return TakeIdentityOf(r.login, given ? AccountUse::kGiven : AccountUse::kDirectoryName,
                        r.entry != nullptr ? r.entry->owner : 0);
}

// Why the entry, a link, is no user directory for the identity taken;
// empty when it leads to a directory.
Text LinkRefusal(const MeasureRequest& r, const IdentityTaken& taken) {
  const win::Dword followed = FollowSpoolLink(r.spool, r.entry->name);
  if (followed == 0) return Text();
  Text as = Concat("as ", taken.account);
  if (taken.reason.Length() > 0) as = Concat(Concat(Concat(as, " ("), taken.reason), ")");
  return Concat(as, followed == kErrorDirectoryName
                        ? Text(", the link leads to no directory")
                        : Concat(", the link cannot be followed: ", ErrorName(followed)));
}

}  // namespace

bool LiesWithin(const Text& path, const Text& directory, bool typed) {
  std::uint32_t length = directory.Length();
  while (length > 1 && IsSeparator(directory.Bytes()[length - 1])) --length;
  if (path.Length() < length) return false;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (!SameByte(path.Bytes()[i], directory.Bytes()[i], typed)) return false;
  }
  const bool root = length > 0 && IsSeparator(directory.Bytes()[length - 1]);
  return root || path.Length() == length || IsSeparator(path.Bytes()[length]);
}

Measured MeasureAs(const MeasureRequest& r) {
  IdentityTaken taken = TakeIdentity(r);
  const bool switched = r.measurer != Measurer::kCaller && taken.account.Length() > 0;
  if (switched && r.entry != nullptr && r.entry->link) {
    const Text refused = LinkRefusal(r, taken);
    if (refused.Length() > 0) {
      taken.account = Text();
      taken.reason = refused;
    }
  }
  Measured m;
  Explanation& e = m.explanation;
  MeasuredWith with{taken.account, taken.reason};
  if (r.aloneRefused && taken.account.Length() > 0) {
    const Text held =
        "files held, and not measured alone: a measuring process that did not end may hold them";
    with.reason = with.reason.Length() > 0 ? Concat(Concat(with.reason, "; "), held) : held;
  }
  // Nothing is measured without the identity asked for, as root least of all.
  e = taken.account.Length() > 0 ? Explain(r.login, r.pmuserValue, r.tail, r.stream, with)
                                 : Unmeasured(r.login, r.pmuserValue, r.tail, with);
  // Measuring on as this user would be worse than stopping.
  if (switched && !TakeCallerIdentity()) std::abort();
  e.uidAccount = taken.uidName;
  const bool listedInSpool = r.entry != nullptr && r.spoolOnDisk.Length() > 0;
  if (listedInSpool && e.resolved.Length() > 0 &&
      LiesWithin(e.decision.settings.mailDirectoryPath, r.spool, true) &&
      !LiesWithin(e.resolved, r.spoolOnDisk, false)) {
    e.outsideSpool = r.spoolOnDisk;
  }
  m.summary = SummarizeUser(r.entry != nullptr ? r.entry->name : e.loginName, e);
  m.summary.link = r.entry != nullptr && r.entry->link;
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

Explanation Interrupted(const Text& accountName, const Text& pmuserValue, const Text& tail,
                        const Interruption& why) {
  return Unmeasured(accountName, pmuserValue, tail, MeasuredWith{Text(), InterruptionReason(why)});
}
