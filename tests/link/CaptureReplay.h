/*
 * Each function reads a file from the captures directory through Body, which drops the file's
 * first line. CaptureLines and CaptureLineRange give the text as lines, JsonLines picks named
 * string fields from each line, and HexDumpReply rebuilds one command's reply bytes from a hex
 * dump. JoinLines and PerPoll then turn such text back into wire chunks for a scripted port.
 */
#pragma once
// Turns the real receiver texts of tests/data/captures into what the receiver puts on the wire,
// cut into the pieces one 10 ms poll would see at the unit's line rate. Header-only: the test
// executable is built from the *Test.cpp files alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/Captures.h"

namespace kavrel::test {

namespace capture_detail {

// A missing or empty file fails the test but still returns, giving an empty body; a file without
// any newline also gives an empty body.
inline std::string Body(const std::string& name) {
  const std::string bytes = ReadFileBytes(CapturePath(name));
  EXPECT_FALSE(bytes.empty()) << "missing capture " << name;
  const std::size_t nl = bytes.find('\n');
  return nl == std::string::npos ? std::string() : bytes.substr(nl + 1);
}

// Decodes the JSON string starting at the quote at pos; leaves pos after the closing quote.
inline std::string JsonString(const std::string& s, std::size_t& pos) {
  std::string out;
  ++pos;
  while (pos < s.size() && s[pos] != '"') {
    char c = s[pos++];
    if (c != '\\') {
      out += c;
      continue;
    }
    const char e = s[pos++];
    switch (e) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        const long code = std::strtol(s.substr(pos, 4).c_str(), nullptr, 16);
        pos += 4;
        out += static_cast<char>(code & 0xFF);
        break;
      }
      // Any other escape, such as \" or \\, yields the escaped character itself.
      default:
        out += e;
        break;
    }
  }
  ++pos;
  return out;
}

}  // namespace capture_detail

using capture_detail::Body;
using capture_detail::JsonString;

inline std::vector<std::string> CaptureLines(const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(Body(name));
  std::string line;
  while (std::getline(in, line)) {
    // Dropping a trailing CR makes CRLF and LF files give the same lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

inline std::vector<std::string> CaptureLineRange(const std::string& name, std::size_t first, std::size_t last) {
  const auto all = CaptureLines(name);
  EXPECT_LE(last, all.size() + 1);
  return {all.begin() + static_cast<std::ptrdiff_t>(first - 1),
          all.begin() + static_cast<std::ptrdiff_t>(std::min(last - 1, all.size()))};
}

inline std::vector<std::vector<std::string>> JsonLines(const std::string& name, const std::vector<std::string>& keys) {
  std::vector<std::vector<std::string>> records;
  std::istringstream in(Body(name));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> record;
    for (const auto& key : keys) {
      const std::size_t k = line.find("\"" + key + "\"");
      // The value is the first quoted string after the colon that follows the quoted key. A
      // missing key gives an empty field, so each record has one entry per key, in key order.
      std::size_t pos = k == std::string::npos ? std::string::npos : line.find('"', line.find(':', k) + 1);
      record.push_back(pos == std::string::npos ? std::string() : JsonString(line, pos));
    }
    records.push_back(record);
  }
  return records;
}

inline std::string HexDumpReply(const std::string& name, const std::string& command) {
  std::istringstream in(Body(name));
  std::string line, bytes;
  bool inCommand = false, inBytes = false;
  while (std::getline(in, line)) {
    if (line.rfind("==== SENT: ", 0) == 0) {
      // Once bytes have been gathered, the next SENT header ends the scan, so only the first dump
      // of the command is used.
      if (inCommand && !bytes.empty()) break;
      inCommand = line.substr(11) == command;
      inBytes = false;
      continue;
    }
    if (!inCommand) continue;
    if (line.rfind("---- BYTES", 0) == 0) {
      inBytes = true;
      continue;
    }
    if (line.rfind("---- ", 0) == 0) {
      inBytes = false;
      continue;
    }
    if (!inBytes || line.size() < 8) continue;
    // "0000  54 52 49 ...  TRIMBLE": sixteen hex pairs in fixed columns after the offset.
    std::istringstream hex(line.substr(6, 48));
    std::string token;
    // Only two-character tokens become bytes, and parsing starts at column 6, past the offset
    // field.
    while (hex >> token)
      if (token.size() == 2) bytes += static_cast<char>(std::strtol(token.c_str(), nullptr, 16));
  }
  EXPECT_FALSE(bytes.empty()) << command << " not in " << name;
  return bytes;
}

inline std::string JoinLines(const std::vector<std::string>& lines, const std::string& lineEnd) {
  std::string out;
  for (const auto& l : lines) out += l + lineEnd;
  return out;
}

inline std::vector<std::string> PerPoll(const std::string& text, int baud) {
  // 9600 baud gives 9 bytes per chunk, and the last chunk may be shorter. Rates below 1000 still
  // give one byte per chunk.
  const std::size_t perPoll = std::max(1, baud / 1000);
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < text.size(); i += perPoll) chunks.push_back(text.substr(i, perPoll));
  return chunks;
}

}  // namespace kavrel::test
