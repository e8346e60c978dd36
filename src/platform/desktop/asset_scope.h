// Which local files the asset scheme may serve: regular files whose real path (links
// followed) lies inside one of the scope folders.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace tilora {

// Any thread (touches the disk). The real path of `requested` when it is an absolute path to a
// regular file inside a scope folder; an error otherwise. A link inside the scope that leads
// out of it is refused.
Result<std::string> resolve_in_asset_scope(const std::string& requested,
                                           const std::vector<std::string>& scope);

// Any thread. The file path named by an asset URL ("asset://localhost/<percent-encoded path>",
// optionally followed by "?..."), or an error when the URL has another form.
Result<std::string> asset_url_path(const std::string& url);

// Any thread. The MIME type served for a file, from its extension.
std::string asset_mime_type(const std::string& path);

}  // namespace tilora
