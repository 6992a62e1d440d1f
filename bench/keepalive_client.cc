// keepalive_client: the floor for the whole-process benchmarks. One libcurl
// handle, reused for every address so that one kept-alive connection carries
// every request; each body is searched for data-buyerId="..." and the value
// printed.
//
// Usage: keepalive_client ADDRESS_FILE [CONNECT_TO]   (one address a line)
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: keepalive_client ADDRESS_FILE [CONNECT_TO]\n");
    return 2;
  }
  std::ifstream addresses(argv[1]);
  CURL* curl = curl_easy_init();
  curl_slist* connect_to = argc > 2 ? curl_slist_append(nullptr, argv[2]) : nullptr;
  std::string body;
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const std::string marker = "data-buyerId=\"";
  int failures = 0;
  for (std::string address; std::getline(addresses, address);) {
    body.clear();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    if (curl_easy_perform(curl) != CURLE_OK) ++failures;
    size_t start = body.find(marker);
    size_t end = start == std::string::npos ? start : body.find('"', start + marker.size());
    std::string id = end == std::string::npos
                         ? std::string()
                         : body.substr(start + marker.size(), end - start - marker.size());
    std::printf("%s\n", id.c_str());
  }
  curl_slist_free_all(connect_to);
  curl_easy_cleanup(curl);
  return failures == 0 ? 0 : 1;
}
