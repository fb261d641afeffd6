// The program's entry point.
#include <stdio.h>

#include "core/event_loop.h"
#include "core/zivra.h"

int main(int, char **) {
    printf("Zivra\n");
    report_leaked_blocks();
    return exit_value;
}
