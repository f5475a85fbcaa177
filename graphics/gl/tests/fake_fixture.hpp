// A real OpenGL server over the recording fake, with the log captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/fake/fake_gl.hpp"
#include "graphics/gl/server.hpp"
#include "graphics/log.hpp"

namespace tesmo::gl {

struct CapturedLog {
  static std::vector<std::string>& lines();
  CapturedLog();
  ~CapturedLog();
};

class FakeServerTest : public ::testing::Test {
 protected:
  // Replaces the server and drops the calls recorded while it was built. A test that changes the
  // fake's extensions calls this again to get a server built with them.
  void make(bool named_objects = false, bool es = false) {
    server_ = fake.make_server(named_objects, es);
    fake.clear_calls();
  }
  void SetUp() override { make(); }
  void TearDown() override { server_.reset(); }
  GlGraphicsServer& server() { return static_cast<GlGraphicsServer&>(*server_); }
  GraphicsServer& iface() { return *server_; }

  CapturedLog log;
  FakeGl fake;
  // Declared after the fake, so it is destroyed before it even without TearDown.
  SharedGraphicsServer server_;
};

}  // namespace tesmo::gl
