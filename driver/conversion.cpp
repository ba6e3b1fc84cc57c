#include "driver/conversion.h"

#include "driver/fail.h"

void Run_Conversion(std::ifstream& input)
{
    input.close();
    Fail("Conversion is not built yet");
}
