// Serves the files of one folder on 127.0.0.1 for a whole-application run:
// prints its base address as the first line of its standard output, logs each
// request's path to the standard error, and runs until it is stopped.
//   tb_file_server <folder>

#include "services/support/LoopbackHttpServer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tb_file_server <folder>\n");
        return 2;
    }
    const std::filesystem::path root = std::filesystem::weakly_canonical(argv[1]);
    tb::test::LoopbackHttpServer server;
    server.setHandler([&root](const tb::test::LoopbackHttpServer::Request& request) {
        tb::test::LoopbackHttpServer::Response response;
        const qsizetype query = request.target.indexOf('?');
        const QByteArray path = query < 0 ? request.target : request.target.left(query);
        std::fprintf(stderr, "GET %s\n", path.constData());
        const auto file = std::filesystem::weakly_canonical(root / path.mid(1).toStdString());
        const auto relative = file.lexically_relative(root);
        if (request.method != "GET" || relative.empty() || *relative.begin() == ".." ||
            !std::filesystem::is_regular_file(file)) {
            response.status = 404;
            return response;
        }
        std::ifstream stream(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        response.body = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        response.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
        return response;
    });
    std::printf("%s\n", server.url("").toString().toUtf8().constData());
    std::fflush(stdout);
    return application.exec();
}
