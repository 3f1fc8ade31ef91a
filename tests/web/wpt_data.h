#pragma once
// Reading the web-platform-tests URL data (urltestdata.json), shared by the tests and the benchmark.

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/web/json_text.h"

namespace corvanta::web::testing {

inline nlohmann::json load_url_test_data(const std::string& testdata_dir) {
  const std::string path = testdata_dir + "/wpt/urltestdata.json";
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << file.rdbuf();
  // The file holds lone surrogates; a browser turns each into U+FFFD before its URL parser sees it.
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace corvanta::web::testing
