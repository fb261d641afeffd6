#include "script/javascript_url.h"

#include "script/frame_scripts.h"

void javascript_url_handler(session *ses, const char *url) { jsint_run_javascript_url(ses, url); }
