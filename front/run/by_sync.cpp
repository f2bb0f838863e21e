/* zbysync: keeps the BY groups of DATA= and INMODEL= in step, given how the host
   found their BY lists to relate (listrc): related lists are synchronised group by
   group, unrelated ones start INMODEL= again at its first observation. */
#include "front/run/by_sync.h"

#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"

namespace {

enum { LISTS_MATCH = 0, LISTS_LAST = 2 };
enum { SYNC_IN_STEP = 0, SYNC_NO_MATCH = 1, SYNC_FATAL = 2 };
constexpr int kMsgByOutOfStep = 5;

void report_out_of_step(HostDataSet *first, HostDataSet *second) {
  char library1[8];
  char library2[8];
  HostCountedText member1{};
  HostCountedText member2{};
  host_ds_attribute(first, DS_ATTR_LIBRARY, library1);
  host_ds_attribute(second, DS_ATTR_LIBRARY, library2);
  host_ds_attribute(first, DS_ATTR_MEMBER, &member1);
  host_ds_attribute(second, DS_ATTR_MEMBER, &member2);
  host_message(HOST_CATALOGUE_DATA, kMsgByOutOfStep, library1, static_cast<int>(member1.length), member1.text,
               library2, static_cast<int>(member2.length), member2.text);
}

}  // namespace

int zbysync(HostDataSet *first, HostDataSet *second, int listrc) {
  if (first == nullptr || second == nullptr) return 0;
  if (listrc > LISTS_LAST || listrc < LISTS_MATCH) {
    host_log_internal_error("zbysync: invalid listrc");
    host_set_rc(RC_INTERNAL_ERROR, 0);
  }
  if (listrc != LISTS_MATCH) {
    host_reposition(second, 'F');
    return 0;
  }
  const int r = xbysync(first, second);
  if (r < SYNC_IN_STEP || r > SYNC_FATAL) {
    host_log_internal_error("zbysync: invalid return code from xbysync");
    host_set_rc(RC_INTERNAL_ERROR, 0);
    if (r > SYNC_NO_MATCH) host_set_rc(RC_BY_MISMATCH, 0);
    return r;
  }
  if (r == SYNC_IN_STEP) return 0;
  report_out_of_step(first, second);
  if (r == SYNC_FATAL) host_set_rc(RC_BY_MISMATCH, 0);
  return r;
}
