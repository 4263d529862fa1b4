/*
 * Measures a single login through the worker pool as a run of one user and one job. Either the
 * measurement or its interruption writes the report part and leaves a summary in the task. That
 * summary is shown to the listener, if there is one, and finally moved out to the caller.
 */
#include "check/login.h"

#include "platform/identity.h"
#include "run/process_inputs.h"

namespace {

class LoginTask final : public SummaryTask {
 public:
  LoginTask(const LoginRequest& request, const ReportWriter& writer, UserWritten* written)
      : request_(request), writer_(writer), written_(written) {}

  // A report that shows the entries writes them as the measurement meets
  // them.
  void Measure(std::uint32_t, std::FILE* part, Turn*) override {
    LoginReport report = ReportTo(part);
    LoginEntries entries(writer_, &report);
    MeasureRequest request = Request();
    // With Measurer::kCaller this is the account measured as; an interrupted login is reported
    // without it.
    request.caller = CallerAccount();
    if (writer_.ShowsLoginEntries()) request.stream = &entries;
    Measured measured = MeasureLogin(request);
    // Comes before the move below, since the writer still needs the summary.
    writer_.WriteLogin(report, measured.explanation, measured.summary);
    summary = static_cast<UserSummary&&>(measured.summary);
  }

  void Interrupted(std::uint32_t, const Interruption& why, std::FILE* part) override {
    Measured stopped = InterruptedLogin(Request(), why);
    writer_.WriteLogin(ReportTo(part), stopped.explanation, stopped.summary);
    summary = static_cast<UserSummary&&>(stopped.summary);
  }

  void Pass(std::uint32_t) override {
    if (written_ != nullptr) written_->Written(0, 1, summary);
  }

 private:
  // The login's request, the caller's account left to Measure.
  MeasureRequest Request() const {
    MeasureRequest request;
    // The flag decides, not the name's length: an empty name that was given is not replaced by the
    // caller's.
    request.login = request_.userGiven ? request_.user : LoginName();
    request.pmuserValue = request_.pmuserValue;
    request.tail = request_.tail;
    request.measurer = request_.measurer;
    return request;
  }

  LoginReport ReportTo(std::FILE* part) const {
    LoginReport report = request_.report;
    report.out = part;
    return report;
  }

  // Held by reference, so the request and the writer must outlive the task.
  const LoginRequest& request_;
  const ReportWriter& writer_;
  UserWritten* written_;
};

}  // namespace

bool WriteLoginReport(const LoginRequest& request, const ReportWriter& writer, std::FILE* out,
                      UserWritten* written, UserSummary* summary) {
  LoginTask task(request, writer, written);
  // The caller's summary is replaced even when this is false.
  const bool whole = RunPool(1, 1, request.limits, task, out);
  *summary = static_cast<UserSummary&&>(task.summary);
  return whole;
}
