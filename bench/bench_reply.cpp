// Reply reading alone, against nlohmann/json's DOM parse of the same bytes
// with the same three members looked up.
#include "Measure.h"
#include "core/ResolverReply.h"

#include <nlohmann/json.hpp>

#include <string>

namespace {

std::string smallReply()
{
    return R"({"code":"200","msg":"success","name":"2026年度报告-最终版.pdf","size":1048576,)"
           R"("time":"2026-12-16 17:30:00","shareId":"a1b2c3d4e5","owner":{"id":10086,"vip":false},)"
           R"("downUrl":"https:\/\/d.example.com\/file\/2b9f0c1e7a?sign=8d1c5e&t=1765900000&fn=report.pdf"})";
}

// About 1 MiB: the three members and a long list of other files.
std::string largeReply()
{
    std::string reply = R"({"code":"200","name":"big.zip","downUrl":"https:\/\/d.example.com\/f\/big","files":[)";
    for (int i = 0; reply.size() < 1024 * 1024; ++i) {
        const std::string id = std::to_string(i);
        reply.append(i ? "," : "").append(R"({"id":)").append(id).append(R"(,"name":"文件-)").append(id);
        reply.append(R"(.bin","size":12345.5,"ok":true,"tags":["a","b",null]})");
    }
    return reply + "]}";
}

void readWithDom(const std::string& body)
{
    const nlohmann::json reply = nlohmann::json::parse(body);
    volatile bool found = reply.at("code").is_string() && reply.at("name").is_string() && reply.at("downUrl").is_string();
    (void)found;
}

} // namespace

int main()
{
    printHeader();
    const std::string small = smallReply();
    const std::string large = largeReply();
    const auto [smallProgram, smallDom] = medians(
        20001, [&] { readResolverReply(small); }, [&] { readWithDom(small); });
    std::printf("(%zu-byte reply)\n", small.size());
    printRow("reply reading, small reply", smallProgram * 1000, smallDom * 1000, "us");
    const auto [largeProgram, largeDom] = medians(
        31, [&] { readResolverReply(large); }, [&] { readWithDom(large); });
    std::printf("(%zu-byte reply)\n", large.size());
    printRow("reply reading, 1 MiB reply", largeProgram, largeDom);
}
