#include "driver/fail.h"

int main(int, char**)
{
    Fail("Conversion is not built yet");
}
