#include "ui/app.h"

namespace ui {

void App::_schedule_batch() {}

void App::_cancel_schedule() {}

} // namespace ui
