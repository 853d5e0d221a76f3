#pragma once
// Everything a view needs: app, entities, windows and the element kinds.
#include "gui/app.h"        // IWYU pragma: export
#include "gui/async_app.h"  // IWYU pragma: export
#include "gui/canvas.h"     // IWYU pragma: export
#include "gui/color.h"      // IWYU pragma: export
#include "gui/context.h"    // IWYU pragma: export
#include "gui/div.h"        // IWYU pragma: export
#include "gui/element.h"    // IWYU pragma: export
#include "gui/entity.h"     // IWYU pragma: export
#include "gui/geometry.h"   // IWYU pragma: export
#include "gui/img.h"        // IWYU pragma: export
#include "gui/scene.h"      // IWYU pragma: export
#include "gui/style.h"      // IWYU pragma: export
#include "gui/svg.h"        // IWYU pragma: export
#include "gui/text.h"       // IWYU pragma: export
#include "gui/tooltip.h"    // IWYU pragma: export
#include "gui/view.h"       // IWYU pragma: export
#include "gui/window.h"     // IWYU pragma: export
