<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant" sourcelanguage="zh_CN">
<context>
    <name>shootdays_callsheet</name>
    <message>
        <source>%@（%@）</source>
        <translation>%@（%@）</translation>
    </message>
    <message>
        <source>%lld 镜</source>
        <translation>%lld 鏡</translation>
    </message>
    <message>
        <source>CALL SHEET</source>
        <translation>CALL SHEET</translation>
    </message>
    <message>
        <source>M月d日</source>
        <translation>M月d日</translation>
    </message>
    <message>
        <source>人员到场</source>
        <translation>人員到場</translation>
    </message>
    <message>
        <source>今日场次</source>
        <translation>今日場次</translation>
    </message>
    <message>
        <source>今日场次 / %lld 个镜头</source>
        <translation>今日場次 / %lld 個鏡頭</translation>
    </message>
    <message>
        <source>修改位置</source>
        <translation>修改位置</translation>
    </message>
    <message>
        <source>全员到场</source>
        <translation>全員到場</translation>
    </message>
    <message>
        <source>共 %lld 个场次 · %lld 个镜头</source>
        <translation>共 %lld 個場次 · %lld 個鏡頭</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>刪除</translation>
    </message>
    <message>
        <source>删除当天</source>
        <translation>刪除當天</translation>
    </message>
    <message>
        <source>删除这个拍摄日？</source>
        <translation>刪除這個拍攝日？</translation>
    </message>
    <message>
        <source>到场</source>
        <translation>到場</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>场地名（如 Quenlo影棚 A）</source>
        <translation>場地名稱（如 Quenlo攝影棚 A）</translation>
    </message>
    <message>
        <source>场次 %lld · %@%@</source>
        <translation>場次 %lld · %@%@</translation>
    </message>
    <message>
        <source>天气</source>
        <translation>天氣</translation>
    </message>
    <message>
        <source>天气获取失败</source>
        <translation>天氣取得失敗</translation>
    </message>
    <message>
        <source>好</source>
        <translation>好</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>定位到当前位置</source>
        <translation>定位到目前位置</translation>
    </message>
    <message>
        <source>导出 PDF</source>
        <translation>匯出 PDF</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>匯出失敗</translation>
    </message>
    <message>
        <source>已在当前位置</source>
        <translation>已在目前位置</translation>
    </message>
    <message>
        <source>当天的场次、人员到场和备注会一起删除，镜头本身不受影响。</source>
        <translation>當天的場次、人員到場和備註會一起刪除，鏡頭本身不受影響。</translation>
    </message>
    <message>
        <source>当天的拍摄重点、注意事项、到场安排…</source>
        <translation>當天的拍攝重點、注意事項、到場安排…</translation>
    </message>
    <message>
        <source>当天还没选场次 —— 点右上「选择场次」</source>
        <translation>當天還沒選場次 —— 點右上「選擇場次」</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>成員</translation>
    </message>
    <message>
        <source>手动添加（不在成员里的人）</source>
        <translation>手動新增（不在成員裡的人）</translation>
    </message>
    <message>
        <source>手填（选场地后可自动）</source>
        <translation>手動填寫（選場地後可自動）</translation>
    </message>
    <message>
        <source>拍摄场地</source>
        <translation>拍攝場地</translation>
    </message>
    <message>
        <source>拍摄备注</source>
        <translation>拍攝備註</translation>
    </message>
    <message>
        <source>按场地 + 日期刷新天气（和风天气，7 天内）</source>
        <translation>依場地 + 日期更新天氣（和風天氣，7 天內）</translation>
    </message>
    <message>
        <source>搜索地点 / 地址</source>
        <translation>搜尋地點 / 地址</translation>
    </message>
    <message>
        <source>正在搜索…</source>
        <translation>正在搜尋…</translation>
    </message>
    <message>
        <source>新建一个拍摄日，安排当天的场次、人员到场与备注。</source>
        <translation>新增一個拍攝日，安排當天的場次、人員到場與備註。</translation>
    </message>
    <message>
        <source>新建拍摄日</source>
        <translation>新增拍攝日</translation>
    </message>
    <message>
        <source>日出 · 日落</source>
        <translation>日出 · 日落</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>更多</source>
        <translation>更多</translation>
    </message>
    <message>
        <source>未命名</source>
        <translation>未命名</translation>
    </message>
    <message>
        <source>正式拍摄</source>
        <translation>正式拍攝</translation>
    </message>
    <message>
        <source>没有编辑权限</source>
        <translation>沒有編輯權限</translation>
    </message>
    <message>
        <source>添加人员</source>
        <translation>新增人員</translation>
    </message>
    <message>
        <source>点击选择 / 修改场地位置</source>
        <translation>點擊選擇 / 修改場地位置</translation>
    </message>
    <message>
        <source>点刷新 / 手填</source>
        <translation>點更新 / 手動填寫</translation>
    </message>
    <message>
        <source>现场开机</source>
        <translation>現場開機</translation>
    </message>
    <message>
        <source>用此位置</source>
        <translation>使用此位置</translation>
    </message>
    <message>
        <source>知道了</source>
        <translation>知道了</translation>
    </message>
    <message>
        <source>第 %lld 天</source>
        <translation>第 %lld 天</translation>
    </message>
    <message>
        <source>第 %lld 拍摄日</source>
        <translation>第 %lld 拍攝日</translation>
    </message>
    <message>
        <source>职位</source>
        <translation>職位</translation>
    </message>
    <message>
        <source>角色</source>
        <translation>角色</translation>
    </message>
    <message>
        <source>详细地址（选位置后自动反查）</source>
        <translation>詳細地址（選位置後自動反查）</translation>
    </message>
    <message>
        <source>还没有人员</source>
        <translation>還沒有人員</translation>
    </message>
    <message>
        <source>还没有拍摄日</source>
        <translation>還沒有拍攝日</translation>
    </message>
    <message>
        <source>离线地图只有城市，没有街道和门牌：可先选城市，再拖动地图对准场地。</source>
        <translation>離線地圖只有城市，沒有街道和門牌：可先選城市，再拖曳地圖對準場地。</translation>
    </message>
    <message>
        <source>选择位置</source>
        <translation>選擇位置</translation>
    </message>
    <message>
        <source>选择场地</source>
        <translation>選擇場地</translation>
    </message>
    <message>
        <source>选择场次</source>
        <translation>選擇場次</translation>
    </message>
    <message>
        <source>通告单</source>
        <translation>通告單</translation>
    </message>
    <message>
        <source>通告单 PDF 保存失败，请换个位置重试</source>
        <translation>通告單 PDF 儲存失敗，請換個位置再試</translation>
    </message>
    <message>
        <source>通告单 PDF 没有保存：%@</source>
        <translation>通告單 PDF 沒有儲存：%@</translation>
    </message>
    <message>
        <source>通告单 PDF 生成失败：%@</source>
        <translation>通告單 PDF 產生失敗：%@</translation>
    </message>
    <message>
        <source>通告单 PDF 生成失败，请重试</source>
        <translation>通告單 PDF 產生失敗，請再試一次</translation>
    </message>
    <message>
        <source>通告单-%@-%@.pdf</source>
        <translation>通告單-%@-%@.pdf</translation>
    </message>
    <message>
        <source>集合时间</source>
        <translation>集合時間</translation>
    </message>
    <message>
        <source>项目成员</source>
        <translation>專案成員</translation>
    </message>
    <message>
        <source>项目里还没有「拍摄场景」字段</source>
        <translation>專案裡還沒有「拍攝場景」欄位</translation>
    </message>
    <message>
        <source>（未填写画面内容）</source>
        <translation>（未填寫畫面內容）</translation>
    </message>
    <message>
        <source>（续）</source>
        <translation>（續）</translation>
    </message>
    <message>
        <source>未命名地点</source>
        <translation>未命名地點</translation>
    </message>
    <message>
        <source>离线地图不显示街道和建筑</source>
        <translation>離線地圖不顯示街道和建築</translation>
    </message>
</context>
</TS>
