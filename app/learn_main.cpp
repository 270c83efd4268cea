// quillmate-dictate-learn: learns a microphone's transform from the speech the helper kept
// there. The helper starts it after a dictation's final line; it is not meant to be run by hand.
#include <sched.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/linux/adaptation/learning.h"

int main(int argc, char** argv) {
  using namespace quillmate::linux_platform;
  // Learning is never urgent: it takes the processor only when nothing else wants it, so a
  // dictation started meanwhile decodes as fast as without it.
  sched_param none{};
  if (sched_setscheduler(0, SCHED_IDLE, &none) != 0) setpriority(PRIO_PROCESS, 0, 19);
  auto request = parseLearnArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!request) return 2;
  switch (learn(*request)) {
    case Learned::learned:
    case Learned::notDue:
    case Learned::busy:
      return 0;
    case Learned::discarded:
    case Learned::failed:
      return 1;
  }
  return 1;
}
