// The command-line tool's headers the fuzz targets use, included here alone so that a move of the
// tool's files is mended in one place.
#pragma once

#include "tool/audio_file.h"
#include "tool/cli.h"
#include "tool/command_options.h"
#include "tool/commands.h"
#include "tool/fxp_preset.h"
#include "tool/parameter_settings.h"
#include "tool/tool_error.h"
