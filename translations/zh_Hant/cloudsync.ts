<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant">
    <context>
        <name>cloudsync</name>
        <message>
            <source>尚未登录，请先登录。</source>
            <translation>尚未登入，請先登入。</translation>
        </message>
        <message>
            <source>服务器返回的数据无法读取。</source>
            <translation>伺服器傳回的資料無法讀取。</translation>
        </message>
        <message>
            <source>没有生成邀请链接，请稍后重试</source>
            <translation>沒有產生邀請連結，請稍後重試</translation>
        </message>
        <message>
            <source>邀请链接服务还没配置完成。请先在 Supabase 执行 invite_links.sql。</source>
            <translation>邀請連結服務尚未設定完成。請先在 Supabase 執行 invite_links.sql。</translation>
        </message>
        <message>
            <source>没有找到这个昵称或邮箱对应的注册用户</source>
            <translation>找不到這個暱稱或電子郵件對應的註冊使用者</translation>
        </message>
        <message>
            <source>有多个同名用户，请改用对方的邮箱添加</source>
            <translation>有多位同名使用者，請改用對方的電子郵件新增</translation>
        </message>
        <message>
            <source>这个项目已经属于团队，无需再次转换。</source>
            <translation>這個專案已經屬於團隊，無須再次轉換。</translation>
        </message>
        <message>
            <source>项目不存在或已被删除，请刷新项目列表。</source>
            <translation>專案不存在或已被刪除，請重新整理專案列表。</translation>
        </message>
        <message>
            <source>只有项目所有者可以把个人项目转为团队项目。</source>
            <translation>只有專案擁有者可以把個人專案轉為團隊專案。</translation>
        </message>
        <message>
            <source>你已不在这个团队中，请刷新团队列表后重试。</source>
            <translation>你已不在這個團隊中，請重新整理團隊列表後重試。</translation>
        </message>
        <message>
            <source>暂时无法转换，请检查网络后重试。</source>
            <translation>暫時無法轉換，請檢查網路後重試。</translation>
        </message>
        <message>
            <source>只有团队所有者可以转让所有权。</source>
            <translation>只有團隊擁有者可以轉讓擁有權。</translation>
        </message>
        <message>
            <source>这个团队已不存在，请刷新团队列表。</source>
            <translation>這個團隊已不存在，請重新整理團隊列表。</translation>
        </message>
        <message>
            <source>不能移除团队所有者。</source>
            <translation>不能移除團隊擁有者。</translation>
        </message>
        <message>
            <source>团队所有者不能退出团队，请先转让所有权或解散团队。</source>
            <translation>團隊擁有者不能退出團隊，請先轉讓擁有權或解散團隊。</translation>
        </message>
        <message>
            <source>目标用户已不在团队中，请刷新成员列表后重试。</source>
            <translation>目標使用者已不在團隊中，請重新整理成員列表後重試。</translation>
        </message>
        <message>
            <source>暂时无法转让所有权，请检查网络后重试。</source>
            <translation>暫時無法轉讓擁有權，請檢查網路後重試。</translation>
        </message>
        <message>
            <source>项目未能加入团队，已放回原处：%@</source>
            <translation>專案未能加入團隊，已放回原處：%@</translation>
        </message>
        <message>
            <source>退出项目失败：%@</source>
            <translation>退出專案失敗：%@</translation>
        </message>
        <message>
            <source>项目所有者不能退出自己的项目。</source>
            <translation>專案擁有者不能退出自己的專案。</translation>
        </message>
        <message>
            <source>你是通过团队看到这个项目的，不能单独退出。</source>
            <translation>你是透過團隊看到這個專案的，無法單獨退出。</translation>
        </message>
        <message>
            <source>无法生成邀请链接：需要项目所有者或可编辑权限，且该项目需已同步到云端。</source>
            <translation>無法產生邀請連結：需要專案擁有者或可編輯權限，且該專案需已同步到雲端。</translation>
        </message>
        <message>
            <source>拉取失败：</source>
            <translation>拉取失敗：</translation>
        </message>
        <message>
            <source>✗ 推送失败：</source>
            <translation>✗ 推送失敗：</translation>
        </message>
        <message>
            <source>未能保存本机项目，请重试：</source>
            <translation>未能儲存本機專案，請重試：</translation>
        </message>
        <message>
            <source>项目删除失败：</source>
            <translation>專案刪除失敗：</translation>
        </message>
        <message>
            <source>只有项目所有者可以删除整个项目</source>
            <translation>只有專案擁有者可以刪除整個專案</translation>
        </message>
        <message>
            <source>成员拉取失败：%@</source>
            <translation>成員拉取失敗：%@</translation>
        </message>
        <message>
            <source>用户</source>
            <translation>使用者</translation>
        </message>
        <message>
            <source>团队拉取失败：</source>
            <translation>團隊拉取失敗：</translation>
        </message>
        <message>
            <source>团队成员拉取失败：</source>
            <translation>團隊成員拉取失敗：</translation>
        </message>
        <message>
            <source>未能保存本机更改，请重试：%@</source>
            <translation>未能儲存本機變更，請重試：%@</translation>
        </message>
        <message>
            <source>未能保存本机状态，请重试：%@</source>
            <translation>未能儲存本機狀態，請重試：%@</translation>
        </message>
        <message>
            <source>镜头 %@ 尚未同步：%@</source>
            <translation>鏡頭 %@ 尚未同步：%@</translation>
        </message>
        <message>
            <source>镜头 %@ 只同步了一部分，未发送：%@</source>
            <translation>鏡頭 %@ 只同步了一部分，未傳送：%@</translation>
        </message>
        <message>
            <source>镜头 %@ 的参考图找不到了，已跳过：%@</source>
            <translation>鏡頭 %@ 的參考圖找不到了，已略過：%@</translation>
        </message>
        <message>
            <source>镜头拉取失败：%@</source>
            <translation>鏡頭拉取失敗：%@</translation>
        </message>
        <message>
            <source>镜头追赶失败：%@</source>
            <translation>鏡頭追趕失敗：%@</translation>
        </message>
        <message>
            <source>镜头删除失败：%@</source>
            <translation>鏡頭刪除失敗：%@</translation>
        </message>
        <message>
            <source>恢复镜头失败：%@</source>
            <translation>恢復鏡頭失敗：%@</translation>
        </message>
        <message>
            <source>场景时段</source>
            <translation>場景時段</translation>
        </message>
        <message>
            <source>拍摄场景</source>
            <translation>拍攝場景</translation>
        </message>
        <message>
            <source>实拍记录</source>
            <translation>實拍記錄</translation>
        </message>
        <message>
            <source>参考图</source>
            <translation>參考圖</translation>
        </message>
        <message>
            <source>标签</source>
            <translation>標籤</translation>
        </message>
        <message>
            <source>自定义列</source>
            <translation>自訂欄</translation>
        </message>
        <message>
            <source>、</source>
            <translation>、</translation>
        </message>
        <message>
            <source>镜头 %@ 的数据无法读取，本机保留原样</source>
            <translation>鏡頭 %@ 的資料無法讀取，本機保留原樣</translation>
        </message>
        <message>
            <source>%lld 个镜头的数据无法读取，本机保留原样：%@</source>
            <translation>%lld 個鏡頭的資料無法讀取，本機保留原樣：%@</translation>
        </message>
        <message>
            <source>镜头 %@ 在你删除后，因他人的修改又回来了</source>
            <translation>鏡頭 %@ 在你刪除後，因他人的修改又回來了</translation>
        </message>
        <message>
            <source>镜头 %@ 已被他人删除，你之后的修改没有保留；可在项目动态中恢复</source>
            <translation>鏡頭 %@ 已被他人刪除，你之後的修改沒有保留；可在專案動態中恢復</translation>
        </message>
        <message>
            <source>项目「%@」已被所有者删除，本机的改动未能保存</source>
            <translation>專案「%@」已被擁有者刪除，本機的修改未能儲存</translation>
        </message>
        <message>
            <source>服务器暂时无法响应，请稍后重试。</source>
            <translation>伺服器暫時無法回應，請稍後重試。</translation>
        </message>
        <message>
            <source>顺序</source>
            <translation>順序</translation>
        </message>
        <message>
            <source>（空）</source>
            <translation>（空）</translation>
        </message>
        <message>
            <source>%@ 张参考图</source>
            <translation>%@ 張參考圖</translation>
        </message>
        <message>
            <source>镜头 %@ 的「%@」：%@</source>
            <translation>鏡頭 %@ 的「%@」：%@</translation>
        </message>
        <message>
            <source>评论「%@」未能发送：%@</source>
            <translation>評論「%@」未能傳送：%@</translation>
        </message>
        <message>
            <source>这个拍摄日已在云端删除。</source>
            <translation>這個拍攝日已在雲端刪除。</translation>
        </message>
        <message>
            <source>其他成员在此期间修改了这个拍摄日，已为你保留。</source>
            <translation>其他成員在此期間修改了這個拍攝日，已為你保留。</translation>
        </message>
        <message>
            <source>每个镜头最多可以添加 9 张参考图。</source>
            <translation>每個鏡頭最多可以新增 9 張參考圖。</translation>
        </message>
        <message>
            <source>每个项目最多 10 个自定义列。</source>
            <translation>每個專案最多 10 個自訂欄。</translation>
        </message>
        <message>
            <source>每个单选列最多 30 个选项。</source>
            <translation>每個單選欄最多 30 個選項。</translation>
        </message>
        <message>
            <source>这个镜头在云端已不存在。</source>
            <translation>這個鏡頭在雲端已不存在。</translation>
        </message>
        <message>
            <source>这条评论在云端已不存在。</source>
            <translation>這則評論在雲端已不存在。</translation>
        </message>
        <message>
            <source>找不到这位成员，可能已被移出项目，请刷新成员列表后重试。</source>
            <translation>找不到這位成員，可能已被移出專案，請重新整理成員列表後重試。</translation>
        </message>
        <message>
            <source>项目所有者已在项目中，其权限不能更改。</source>
            <translation>專案擁有者已在專案中，其權限不能更改。</translation>
        </message>
        <message>
            <source>你已不是这个项目的成员。</source>
            <translation>你已不是這個專案的成員。</translation>
        </message>
        <message>
            <source>没有权限完成这项更改。</source>
            <translation>沒有權限完成這項變更。</translation>
        </message>
        <message>
            <source>文字超过了可以保存的长度（最多 %lld 个字），这项更改没有保存到云端。</source>
            <translation>文字超過了可以儲存的長度（最多 %lld 個字），這項更改沒有儲存到雲端。</translation>
        </message>
        <message>
            <source>文字超过了可以保存的长度，这项更改没有保存到云端。</source>
            <translation>文字超過了可以儲存的長度，這項更改沒有儲存到雲端。</translation>
        </message>
</context>
</TS>
