-- Blocking a user hides their comments from the blocker everywhere, also
-- the notifications of comments they wrote before the block: until now only
-- comments written after it were kept out (at the time they were written),
-- so the notifications panel went on naming the blocked user and quoting
-- their words. The feed now leaves out the comment notifications whose
-- author the caller has blocked, as mentions_for_me does; unblocking brings
-- them back.
create or replace function app_private.notification_feed(p_limit integer, p_kinds text[])
returns table (id uuid, kind text, project_id uuid, project_name text, shot_id uuid, shot_number text,
               actor_id uuid, actor_name text, body text, is_mention boolean, read_at timestamptz,
               created_at timestamptz)
language sql stable security definer set search_path = '' as $$
  select n.id, n.kind, n.project_id, p.name, n.shot_id, s.shot_number, n.actor_id,
         coalesce(nullif(btrim(a.display_name), ''), nullif(split_part(coalesce(a.email, ''), '@', 1), '')),
         case when n.kind = 'comment' then c.body end,
         n.is_mention or (n.kind = 'comment' and app_private.listed_mention(n.comment_id, n.user_id)),
         n.read_at, n.created_at
    from public.notifications n
    join public.projects p on p.id = n.project_id
    left join public.shots s on s.id = n.shot_id
    left join public.shot_comments c on c.id = n.comment_id
    left join public.profiles a on a.id = n.actor_id
    left join public.shoot_days d on d.id = n.shoot_day_id
   where n.user_id = auth.uid() and n.kind = any (p_kinds)
     and n.project_id in (select app_private.visible_projects())
     and not coalesce(d.deleted, false)
     and not (n.kind = 'comment' and exists (
           select 1 from public.blocked_users b
            where b.blocker_id = n.user_id and b.blocked_id = coalesce(c.author_id, n.actor_id)))
   order by n.created_at desc, n.id desc
   limit greatest(0, least(coalesce(p_limit, 40), 200))
$$;
