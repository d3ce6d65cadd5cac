// The command-line tool's headers the fuzz targets use, included here alone so that a move of the
// tool's files is mended in one place.
#pragma once

#include "tool/audio/audio_file.h"
#include "tool/audio/wave_chunks.h"
#include "tool/commands/cli.h"
#include "tool/commands/command_options.h"
#include "tool/commands/commands.h"
#include "tool/common/decimal_number.h"
#include "tool/common/tool_error.h"
#include "tool/host/fxp_preset.h"
#include "tool/host/parameter_settings.h"
