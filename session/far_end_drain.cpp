#include "session/far_end_drain.h"

namespace quelt {

bool FarEndDrain::taken(std::int64_t unread, Clock::time_point now,
                        std::optional<Clock::time_point> handedOn) {
    if (!progressAt_ || unread < lastUnread_)
        progressAt_ = now;
    lastUnread_ = unread;
    if (unread == 0 && handedOn && now - *handedOn >= kSettle)
        return true;
    if (unread != 0)
        emptySince_.reset();
    else if (!emptySince_)
        emptySince_ = now;
    return (emptySince_ && now - *emptySince_ >= kSettle) || now - *progressAt_ >= kStalled;
}

}  // namespace quelt
