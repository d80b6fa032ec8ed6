#include "platform/dos/speaker.hpp"

#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/trace.hpp"

namespace dos {

void sound(unsigned frequency) {
    if (platform::trace::on()) platform::trace::emitf("sound %u", frequency);
    platform::service();
    platform::backend().speaker(frequency);
    // Programming the timer takes time: a tight loop of calls is a tone.
    platform::pacing::charge(platform::pacing::Work::Sound);
}

void nosound() {
    if (platform::trace::on()) platform::trace::emit("nosound");
    platform::service();
    platform::backend().speaker(0);
}

}  // namespace dos
