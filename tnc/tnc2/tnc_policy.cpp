// The rule of TncPolicy: which commands a locked or monitoring-only client
// is refused.
#include "tnc/tnc2/tnc_policy.h"

namespace nodus {

namespace {
bool setsField(const TncCommand& c, auto TncSettings::*field) {
  const auto* f = std::get_if<decltype(field)>(&c.field);
  return f && *f == field;
}
}  // namespace

std::string TncPolicy::refusal(const TncCommand& c, bool setting) const {
  if (c.kind != ArgKind::action) {
    if (!setting) return "";
    if (lockCall && (setsField(c, &TncSettings::mycall) || setsField(c, &TncSettings::myalias) ||
                     setsField(c, &TncSettings::btext) || setsField(c, &TncSettings::beacon)))
      return "?locked";
    return monitorOnly && c.group != 'M' ? "?monitor only" : "";
  }
  if (lockCall && c.action == TncAction::reset) return "?locked";
  if (!monitorOnly) return "";
  switch (c.action) {
    case TncAction::connect:
      // "C" alone asks for the link state.
      return setting ? "?monitor only" : "";
    case TncAction::disconnect:
    case TncAction::converse:
    case TncAction::trans:
    case TncAction::reset:
    case TncAction::restart:
    case TncAction::id:
    case TncAction::radio:
      return "?monitor only";
    default:
      return "";
  }
}

}  // namespace nodus
