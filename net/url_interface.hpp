#pragma once
// The getters and setters of the URL Standard's URL interface, over a URL record. The record's
// own href(), username(), password() and hostname() serve as the interface's getters of those.
// https://url.spec.whatwg.org/#api

#include <expected>
#include <string>
#include <string_view>

#include "net/url.hpp"
#include "net/url_error.hpp"

namespace korvel::net::url_interface {

std::string protocol(const Url& url);
std::string host(const Url& url);
std::string port(const Url& url);
std::string pathname(const Url& url);
std::string search(const Url& url);
std::string hash(const Url& url);

// Like the standard's, the setters ignore input they cannot use; only href reports it (the
// interface throws a TypeError there).
std::expected<void, UrlError> set_href(Url& url, std::string_view value);
void set_protocol(Url& url, std::string_view value);
void set_username(Url& url, std::string_view value);
void set_password(Url& url, std::string_view value);
void set_host(Url& url, std::string_view value);
void set_hostname(Url& url, std::string_view value);
void set_port(Url& url, std::string_view value);
void set_pathname(Url& url, std::string_view value);
void set_search(Url& url, std::string_view value);
void set_hash(Url& url, std::string_view value);

}  // namespace korvel::net::url_interface
