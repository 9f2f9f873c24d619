// Request member readers (see validate.hpp).
#include "validate.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tw {

using nlohmann::json;

namespace {
std::string pretty(const std::string &field) {
  std::string out = field;
  for (auto &c : out)
    if (c == '_') c = ' ';
  return out;
}

bool is_decimal_text(const std::string &text, bool allow_fraction) {
  if (text.empty() || text.size() > 32) return false;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool digits = false, dot = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && allow_fraction && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digits;
}
} // namespace

std::optional<std::int64_t> as_id(const json &value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9e15) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) {
    const auto &text = value.get_ref<const std::string &>();
    if (!is_decimal_text(text, false)) return std::nullopt;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return static_cast<std::int64_t>(parsed);
  }
  return std::nullopt;
}

std::optional<double> as_number(const json &value) {
  double d = 0.0;
  if (value.is_number()) {
    d = value.get<double>();
  } else if (value.is_string() && is_decimal_text(value.get_ref<const std::string &>(), true)) {
    d = std::strtod(value.get_ref<const std::string &>().c_str(), nullptr);
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

Validator::Validator(const json &object, std::string prefix) : m_object(object), m_prefix(std::move(prefix)) {}

const json *Validator::member(const char *key) const {
  if (!m_object.is_object()) return nullptr;
  const auto it = m_object.find(key);
  if (it == m_object.end() || it->is_null()) return nullptr;
  return &*it;
}

void Validator::add_error(const std::string &field_name, const std::string &text) {
  m_errors[field_name].push_back(text);
}

std::string Validator::first_error() const {
  for (const auto &[key, texts] : m_errors.items())
    if (texts.is_array() && !texts.empty()) return texts[0].get<std::string>();
  return "The given data was invalid.";
}

void Validator::merge(const Validator &other) {
  for (const auto &[key, texts] : other.m_errors.items())
    for (const auto &t : texts) m_errors[key].push_back(t);
}

std::optional<std::int64_t> Validator::id(const char *key, bool required) {
  const json *v = member(key);
  if (!v) {
    if (required) add_error(field(key), "The " + pretty(field(key)) + " field is required.");
    return std::nullopt;
  }
  const auto parsed = as_id(*v);
  if (!parsed || *parsed <= 0) {
    add_error(field(key), "The " + pretty(field(key)) + " must be a positive whole number.");
    return std::nullopt;
  }
  return parsed;
}

std::optional<std::int64_t> Validator::optional_ref(const char *key) {
  const json *v = member(key);
  if (!v) return std::nullopt;
  const auto parsed = as_id(*v);
  if (!parsed || *parsed < 0) {
    add_error(field(key), "The " + pretty(field(key)) + " must be a whole number.");
    return std::nullopt;
  }
  if (*parsed == 0) return std::nullopt;
  return parsed;
}

std::optional<double> Validator::number(const char *key, bool required, double min, double max,
                                        std::optional<double> fallback) {
  const json *v = member(key);
  if (!v) {
    if (required) {
      add_error(field(key), "The " + pretty(field(key)) + " field is required.");
      return std::nullopt;
    }
    return fallback;
  }
  const auto parsed = as_number(*v);
  if (!parsed) {
    add_error(field(key), "The " + pretty(field(key)) + " must be a number.");
    return std::nullopt;
  }
  if (*parsed < min || *parsed > max) {
    add_error(field(key), "The " + pretty(field(key)) + " must be between " + std::to_string(static_cast<long long>(min)) +
                              " and " + std::to_string(static_cast<long long>(max)) + ".");
    return std::nullopt;
  }
  return parsed;
}

std::optional<std::string> Validator::text(const char *key, bool required, std::size_t max_len) {
  const json *v = member(key);
  if (!v) {
    if (required) add_error(field(key), "The " + pretty(field(key)) + " field is required.");
    return std::nullopt;
  }
  if (!v->is_string()) {
    if (v->is_number()) return v->dump(); // a phone typed as a number is still a phone
    add_error(field(key), "The " + pretty(field(key)) + " must be a text.");
    return std::nullopt;
  }
  const auto &s = v->get_ref<const std::string &>();
  if (s.size() > max_len) {
    add_error(field(key), "The " + pretty(field(key)) + " may not be longer than " + std::to_string(max_len) +
                              " characters.");
    return std::nullopt;
  }
  if (required && s.find_first_not_of(" \t\r\n") == std::string::npos) {
    add_error(field(key), "The " + pretty(field(key)) + " field is required.");
    return std::nullopt;
  }
  return s;
}

std::optional<std::string> Validator::one_of(const char *key, bool required, std::initializer_list<const char *> words) {
  auto value = text(key, required, 64);
  if (!value) return std::nullopt;
  for (const char *w : words)
    if (*value == w) return value;
  add_error(field(key), "The selected " + pretty(field(key)) + " is invalid.");
  return std::nullopt;
}

std::optional<std::string> Validator::uuid(const char *key, bool required) {
  auto value = text(key, required, 64);
  if (!value) return std::nullopt;
  for (const char c : *value) {
    const bool fine = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!fine) {
      add_error(field(key), "The " + pretty(field(key)) + " must be a UUID.");
      return std::nullopt;
    }
  }
  if (value->empty()) {
    add_error(field(key), "The " + pretty(field(key)) + " field is required.");
    return std::nullopt;
  }
  return value;
}

const json *Validator::list(const char *key, bool required, std::size_t max_items) {
  static const json empty = json::array();
  const json *v = member(key);
  if (!v) {
    if (required) add_error(field(key), "The " + pretty(field(key)) + " field is required.");
    return required ? nullptr : &empty;
  }
  if (!v->is_array()) {
    add_error(field(key), "The " + pretty(field(key)) + " must be a list.");
    return nullptr;
  }
  if (v->size() > max_items) {
    add_error(field(key), "The " + pretty(field(key)) + " may not have more than " + std::to_string(max_items) +
                              " items.");
    return nullptr;
  }
  return v;
}

} // namespace tw
