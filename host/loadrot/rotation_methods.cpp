// The solver's rotation method codes as criteria. Orthomax with weight gamma is the
// Crawford-Ferguson criterion with kappa = gamma / J for orthogonal rotation (Crawford
// and Ferguson, 1970); the oblique forms keep the same kappa. Quartimin, biquartimin
// and covarimin are direct oblimin with gamma 0, 1/2 and 1.
#include "host/loadrot/rotation.h"
#include "platform/mod_loadrot.h"

namespace vekhost::loadrot {
namespace {

// kappa of quartimax, varimax, biquartimax, equamax and parsimax.
bool orthomax_kappa(int code, double j, double f, double *kappa) {
  switch (code) {
    case LOADROT_QUARTIMAX: *kappa = 0; return true;
    case LOADROT_VARIMAX: *kappa = 1 / j; return true;
    case LOADROT_BIQUARTIMAX: *kappa = 0.5 / j; return true;
    case LOADROT_EQUAMAX: *kappa = f / (2 * j); return true;
    case LOADROT_PARSIMAX: *kappa = (f - 1) / (j + f - 2); return true;
    default: return false;
  }
}

}  // namespace

bool rotation_method(int code, int variables, int factors, RotationMethod *method) {
  using Kind = RotationMethod::Kind;
  using Family = RotationCriterion::Family;
  const double j = variables, f = factors;
  double kappa = 0;
  if (orthomax_kappa(code, j, f, &kappa)) {
    *method = {Kind::Orthogonal, {Family::CrawfordFerguson, kappa}};
    return true;
  }
  // The oblique forms follow in the same order.
  if (code >= LOADROT_OBQUARTIMAX && code <= LOADROT_OBPARSIMAX &&
      orthomax_kappa(code - LOADROT_OBQUARTIMAX + LOADROT_QUARTIMAX, j, f, &kappa)) {
    *method = {Kind::Oblique, {Family::CrawfordFerguson, kappa}};
    return true;
  }
  switch (code) {
    case LOADROT_QUARTIMIN: *method = {Kind::Oblique, {Family::Oblimin, 0.0}}; return true;
    case LOADROT_BIQUARTIMIN: *method = {Kind::Oblique, {Family::Oblimin, 0.5}}; return true;
    case LOADROT_COVARIMIN: *method = {Kind::Oblique, {Family::Oblimin, 1.0}}; return true;
    case LOADROT_PROMAX_TARGET: *method = {Kind::Promax, {}}; return true;
    case LOADROT_NO_ROTATION: *method = {Kind::Identity, {}}; return true;
    default: return false;
  }
}

}  // namespace vekhost::loadrot
