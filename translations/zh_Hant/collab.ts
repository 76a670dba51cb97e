<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant">
    <context>
        <name>collab</name>
        <message>
            <source> %@</source>
            <translation> %@</translation>
        </message>
        <message>
            <source> · 角色：</source>
            <translation> · 角色：</translation>
        </message>
        <message>
            <source> 修改了 </source>
            <translation> 修改了 </translation>
        </message>
        <message>
            <source> 创建了项目 </source>
            <translation> 建立了專案 </translation>
        </message>
        <message>
            <source> 删除了 </source>
            <translation> 刪除了 </translation>
        </message>
        <message>
            <source> 加入了项目</source>
            <translation> 加入了專案</translation>
        </message>
        <message>
            <source> 把 </source>
            <translation> 把 </translation>
        </message>
        <message>
            <source> 把你排入 </source>
            <translation> 把你排入 </translation>
        </message>
        <message>
            <source> 改为 </source>
            <translation> 改為 </translation>
        </message>
        <message>
            <source> 更新了成员权限</source>
            <translation> 更新了成員權限</translation>
        </message>
        <message>
            <source> 更新了项目信息</source>
            <translation> 更新了專案資訊</translation>
        </message>
        <message>
            <source> 有新动态</source>
            <translation> 有新動態</translation>
        </message>
        <message>
            <source> 添加了 </source>
            <translation> 新增了 </translation>
        </message>
        <message>
            <source> 的</source>
            <translation> 的</translation>
        </message>
        <message>
            <source> 的 %@%@</source>
            <translation> 的 %@%@</translation>
        </message>
        <message>
            <source> 的状态改为 </source>
            <translation> 的狀態改為 </translation>
        </message>
        <message>
            <source> 移除了成员</source>
            <translation> 移除了成員</translation>
        </message>
        <message>
            <source> 等%lld项</source>
            <translation> 等%lld項</translation>
        </message>
        <message>
            <source> 编辑了 </source>
            <translation> 編輯了 </translation>
        </message>
        <message>
            <source> 评论了 </source>
            <translation> 評論了 </translation>
        </message>
        <message>
            <source> 退出了项目</source>
            <translation> 退出了專案</translation>
        </message>
        <message>
            <source> 邀请你加入 </source>
            <translation> 邀請你加入 </translation>
        </message>
        <message>
            <source>%@ 秒</source>
            <translation>%@ 秒</translation>
        </message>
        <message>
            <source>%lld</source>
            <translation>%lld</translation>
        </message>
        <message>
            <source>%lld 分钟前</source>
            <translation>%lld 分鐘前</translation>
        </message>
        <message>
            <source>%lld 天前</source>
            <translation>%lld 天前</translation>
        </message>
        <message>
            <source>%lld 小时前</source>
            <translation>%lld 小時前</translation>
        </message>
        <message>
            <source>「%@」</source>
            <translation>「%@」</translation>
        </message>
        <message>
            <source>举报失败：%@</source>
            <translation>檢舉失敗：%@</translation>
        </message>
        <message>
            <source>举报将通知项目所有者处理；明显违规的内容会在 24 小时内被移除。</source>
            <translation>檢舉會通知專案擁有者處理；明顯違規的內容會在 24 小時內移除。</translation>
        </message>
        <message>
            <source>举报评论</source>
            <translation>檢舉評論</translation>
        </message>
        <message>
            <source>举报这条评论</source>
            <translation>檢舉這則評論</translation>
        </message>
        <message>
            <source>今天</source>
            <translation>今天</translation>
        </message>
        <message>
            <source>全部</source>
            <translation>全部</translation>
        </message>
        <message>
            <source>全部已读</source>
            <translation>全部已讀</translation>
        </message>
        <message>
            <source>其他不当内容</source>
            <translation>其他不當內容</translation>
        </message>
        <message>
            <source>写评论…，输入 @ 提及成员</source>
            <translation>寫評論…，輸入 @ 提及成員</translation>
        </message>
        <message>
            <source>刚刚</source>
            <translation>剛剛</translation>
        </message>
        <message>
            <source>创建者</source>
            <translation>建立者</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>刪除</translation>
        </message>
        <message>
            <source>删除失败：%@</source>
            <translation>刪除失敗：%@</translation>
        </message>
        <message>
            <source>删除评论</source>
            <translation>刪除評論</translation>
        </message>
        <message>
            <source>参考图</source>
            <translation>參考圖</translation>
        </message>
        <message>
            <source>发送</source>
            <translation>傳送</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>取消屏蔽 · %@</source>
            <translation>解除封鎖 · %@</translation>
        </message>
        <message>
            <source>取消屏蔽失败：%@</source>
            <translation>解除封鎖失敗：%@</translation>
        </message>
        <message>
            <source>台词</source>
            <translation>台詞</translation>
        </message>
        <message>
            <source>场景时段</source>
            <translation>場景時段</translation>
        </message>
        <message>
            <source>垃圾信息</source>
            <translation>垃圾訊息</translation>
        </message>
        <message>
            <source>填为 </source>
            <translation>填為 </translation>
        </message>
        <message>
            <source>备注/机位</source>
            <translation>備註/機位</translation>
        </message>
        <message>
            <source>好</source>
            <translation>好</translation>
        </message>
        <message>
            <source>实拍记录</source>
            <translation>實拍記錄</translation>
        </message>
        <message>
            <source>屏蔽失败：%@</source>
            <translation>封鎖失敗：%@</translation>
        </message>
        <message>
            <source>屏蔽此人</source>
            <translation>封鎖此人</translation>
        </message>
        <message>
            <source>已取消屏蔽。</source>
            <translation>已解除封鎖。</translation>
        </message>
        <message>
            <source>已屏蔽 %lld</source>
            <translation>已封鎖 %lld</translation>
        </message>
        <message>
            <source>已屏蔽用户</source>
            <translation>已封鎖的使用者</translation>
        </message>
        <message>
            <source>已屏蔽该用户，其评论将不再对你显示。</source>
            <translation>已封鎖該使用者，你將不再看到其評論。</translation>
        </message>
        <message>
            <source>已恢复</source>
            <translation>已還原</translation>
        </message>
        <message>
            <source>已撤销</source>
            <translation>已復原</translation>
        </message>
        <message>
            <source>已收到举报。我们会在 24 小时内处理明显违规的内容，感谢你的反馈。</source>
            <translation>已收到檢舉。我們會在 24 小時內處理明顯違規的內容，感謝你的回饋。</translation>
        </message>
        <message>
            <source>恢复</source>
            <translation>還原</translation>
        </message>
        <message>
            <source>成员</source>
            <translation>成員</translation>
        </message>
        <message>
            <source>我</source>
            <translation>我</translation>
        </message>
        <message>
            <source>拍摄场景</source>
            <translation>拍攝場景</translation>
        </message>
        <message>
            <source>拍摄通告</source>
            <translation>拍攝通告</translation>
        </message>
        <message>
            <source>提及成员</source>
            <translation>提及成員</translation>
        </message>
        <message>
            <source>撤销</source>
            <translation>復原</translation>
        </message>
        <message>
            <source>撤销失败</source>
            <translation>復原失敗</translation>
        </message>
        <message>
            <source>改为 </source>
            <translation>改為 </translation>
        </message>
        <message>
            <source>时长</source>
            <translation>時長</translation>
        </message>
        <message>
            <source>昨天</source>
            <translation>昨天</translation>
        </message>
        <message>
            <source>昨天 %@</source>
            <translation>昨天 %@</translation>
        </message>
        <message>
            <source>昨天 HH:mm</source>
            <translation>昨天 HH:mm</translation>
        </message>
        <message>
            <source>景别</source>
            <translation>景別</translation>
        </message>
        <message>
            <source>暂无动态</source>
            <translation>暫無動態</translation>
        </message>
        <message>
            <source>暂时没有新通知</source>
            <translation>目前沒有新通知</translation>
        </message>
        <message>
            <source>更换了参考图</source>
            <translation>更換了參考圖</translation>
        </message>
        <message>
            <source>更早</source>
            <translation>更早</translation>
        </message>
        <message>
            <source>有新动态时会在这里提醒你</source>
            <translation>有新動態時會在這裡提醒你</translation>
        </message>
        <message>
            <source>本周</source>
            <translation>本週</translation>
        </message>
        <message>
            <source>某成员</source>
            <translation>某成員</translation>
        </message>
        <message>
            <source>标签</source>
            <translation>標籤</translation>
        </message>
        <message>
            <source>清空了 </source>
            <translation>清空了 </translation>
        </message>
        <message>
            <source>焦段</source>
            <translation>焦段</translation>
        </message>
        <message>
            <source>状态</source>
            <translation>狀態</translation>
        </message>
        <message>
            <source>由 </source>
            <translation>由 </translation>
        </message>
        <message>
            <source>画面内容</source>
            <translation>畫面內容</translation>
        </message>
        <message>
            <source>知道了</source>
            <translation>知道了</translation>
        </message>
        <message>
            <source>空</source>
            <translation>空</translation>
        </message>
        <message>
            <source>管理已屏蔽用户</source>
            <translation>管理已封鎖的使用者</translation>
        </message>
        <message>
            <source>评论</source>
            <translation>評論</translation>
        </message>
        <message>
            <source>发送中…</source>
            <translation>傳送中…</translation>
        </message>
        <message>
            <source>评论发送失败：%@</source>
            <translation>評論傳送失敗：%@</translation>
        </message>
        <message>
            <source>评论最多 5000 字，请删减后再发送。</source>
            <translation>評論最多 5000 字，請刪減後再傳送。</translation>
        </message>
        <message>
            <source>运镜</source>
            <translation>運鏡</translation>
        </message>
        <message>
            <source>还没有评论，开始批注吧</source>
            <translation>還沒有評論，開始批註吧</translation>
        </message>
        <message>
            <source>通知</source>
            <translation>通知</translation>
        </message>
        <message>
            <source>镜号</source>
            <translation>鏡號</translation>
        </message>
        <message>
            <source>镜号 %@</source>
            <translation>鏡號 %@</translation>
        </message>
        <message>
            <source>镜头</source>
            <translation>鏡頭</translation>
        </message>
        <message>
            <source>骚扰或辱骂</source>
            <translation>騷擾或辱罵</translation>
        </message>
        <message>
            <source>，权限：</source>
            <translation>，權限：</translation>
        </message>
        <message>
            <source>%lld 项在这次修改之后又被改过，未撤销</source>
            <translation>%lld 項在這次修改之後又被改過，未復原</translation>
        </message>
        <message>
            <source>、</source>
            <translation>、</translation>
        </message>
        <message>
            <source>：</source>
            <translation>：</translation>
        </message>
        <message>
            <source> 在 %@ @了你</source>
            <translation> 在 %@ @了你</translation>
        </message>
        <message>
            <source> 在 %1$@ %2$@</source>
            <translation> 在 %1$@ %2$@</translation>
        </message>
    </context>
</TS>
