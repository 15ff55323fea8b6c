// kelvo-batch's entry: the standard streams guarded, then the batch.
#include "batch/batch.h"
#include "platform/locale.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kelvo::platform::guardStandardStreams();
  return kelvo::batch::runBatch(kelvo::platform::commandWords(argc, argv),
                                kelvo::platform::terminalC1Controls());
}
